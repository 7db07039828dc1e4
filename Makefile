# The front door. CMake does the work, and all output goes under build/.

JOBS ?= $(shell nproc)
SOURCES = $(shell find $(wildcard platform varediz sim examples bench tests) -name '*.h' -o -name '*.cpp')

.PHONY: test test-clang soak run bench check-install format check-format packages clean

test: packages
	cmake --preset sanitized
	cmake --build --preset sanitized -j $(JOBS)
	ctest --preset sanitized -j $(JOBS)

# The same, built by clang. Without the sanitizers, which the g++ build above runs: this is for what clang checks.
test-clang: packages
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS)

# The soak tests over SEEDS seeds, shared out among JOBS processes: optimized, or with SANITIZE=1 under the sanitizers.
# The seeds start at one drawn from the clock, which is printed; SOAK_FIRST=<seed> starts there instead.
# FILTER=Soak.Pbr* runs only the one of that name.
SEEDS ?= 100
FILTER ?= Soak.*
SOAK_PRESET = $(if $(SANITIZE),sanitized,release)
soak: packages
	cmake --preset $(SOAK_PRESET)
	cmake --build --preset $(SOAK_PRESET) -j $(JOBS) --target system_tests
	tools/soak build/$(SOAK_PRESET)/tests/system_tests $(SEEDS) $(JOBS) '$(FILTER)'

run: packages
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target example_agent
	build/release/examples/example_agent

# Optimized, on a helper that only counts its calls. The figures go to build/bench.json.
bench: packages
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target varediz_bench
	build/release/bench/varediz_bench --benchmark_out=build/bench.json --benchmark_out_format=json

# Builds the examples as another project would, against an installed copy, and runs them.
check-install: run
	rm -rf build/installed build/installed-example
	cmake --install build/release --prefix build/installed
	cmake -S build/installed/share/doc/Varediz/examples -B build/installed-example -G Ninja -DCMAKE_PREFIX_PATH=$(CURDIR)/build/installed
	cmake --build build/installed-example
	build/installed-example/example_agent
	build/installed-example/guide_agent

format: packages
	@clang-format -i $(SOURCES)

check-format: packages
	@clang-format --dry-run --Werror $(SOURCES)

packages:
	@tools/install-packages

clean:
	rm -rf build
