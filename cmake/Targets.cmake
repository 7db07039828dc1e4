# What every target of this project shares.

option(VAREDIZ_UNITY "Compile the sources of each folder together" ON)

set(CMAKE_CXX_EXTENSIONS OFF)
set(VAREDIZ_INCLUDE_FOLDER "${CMAKE_INSTALL_INCLUDEDIR}/Varediz")

# Warnings, and source names that are relative to the project in traces and assertions. Designated initializers may
# leave fields at their defaults, and an override need not use all its parameters.
add_compile_options(
  -Wall -Wextra -Woverloaded-virtual -Wno-missing-field-initializers -Wno-unused-parameter
  -fno-semantic-interposition "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")

# g++ 12 reports overlaps in std::string's operator+ that cannot happen.
add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)

set(VAREDIZ_COMMON_HEADERS
  <algorithm> <array> <deque> <functional> <map> <memory> <optional> <set> <string> <unordered_map> <unordered_set>
  <vector> <fmt/format.h>)

# The sources of a folder instantiate much the same templates, so compiling them together takes less than half the
# time. In these folders, file-local names must therefore be distinct, and all traces go to one facility.
set(VAREDIZ_UNITY_FOLDERS runtime schema types dataflow actions classmap policymap servicepolicy)
function(varediz_compile_by_folder target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    cmake_path(GET source PARENT_PATH folder)
    cmake_path(GET folder FILENAME group)
    if(group IN_LIST VAREDIZ_UNITY_FOLDERS)
      set_source_files_properties("${source}" PROPERTIES UNITY_GROUP "${group}")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${VAREDIZ_UNITY} UNITY_BUILD_MODE GROUP)
endfunction()

# A library made of all the sources below one folder.
function(varediz_library name kind folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  add_library(${name} ${kind} ${sources})
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:${VAREDIZ_INCLUDE_FOLDER}>)
  target_precompile_headers(${name} PRIVATE ${VAREDIZ_COMMON_HEADERS})
  varediz_compile_by_folder(${name})
  if(kind STREQUAL "SHARED")
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
endfunction()
