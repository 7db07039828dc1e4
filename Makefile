# The front door. CMake does the work, and all output goes under build/.

JOBS ?= $(shell nproc)
SOURCES = $(shell find $(wildcard platform varediz sim examples bench tests) -name '*.h' -o -name '*.cpp')

.PHONY: test format check-format packages clean

test: packages
	cmake --preset sanitized
	cmake --build --preset sanitized -j $(JOBS)
	ctest --preset sanitized -j $(JOBS)

format: packages
	@clang-format -i $(SOURCES)

check-format: packages
	@clang-format --dry-run --Werror $(SOURCES)

packages:
	@tools/install-packages

clean:
	rm -rf build
