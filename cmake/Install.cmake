# The two libraries, the software switch, their headers, and the package by which another project finds them:
#
#   find_package(Varediz REQUIRED)
#   target_link_libraries(agent PRIVATE Varediz::Varediz)

include(CMakePackageConfigHelpers)

set(packageFolder "${CMAKE_INSTALL_LIBDIR}/cmake/Varediz")
set_target_properties(Varediz VaredizPlatform PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(VaredizSim PROPERTIES EXPORT_NAME Sim)
set_target_properties(VaredizPlatform PROPERTIES EXPORT_NAME Platform)

install(TARGETS Varediz VaredizPlatform VaredizSim EXPORT VaredizTargets)
install(DIRECTORY platform varediz sim DESTINATION "${VAREDIZ_INCLUDE_FOLDER}" FILES_MATCHING PATTERN "*.h")
install(EXPORT VaredizTargets NAMESPACE Varediz:: DESTINATION "${packageFolder}")

write_basic_package_version_file(VaredizConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES cmake/VaredizConfig.cmake "${PROJECT_BINARY_DIR}/VaredizConfigVersion.cmake" DESTINATION "${packageFolder}")

# The documents, and the examples that they quote, which build by themselves against the installed package.
install(FILES README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(DIRECTORY docs DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(DIRECTORY examples/ DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples")
