# Two commands matter: `make demo` and `make test`. Both install what the
# machine lacks first (scripts/bootstrap), then build everything into
# $(BUILD). `make install` and `make dist` hand the maker's tool out.
BUILD ?= build
# The build uses every core.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Tests under Wine mostly wait on windows and each has its own prefix and
# display: they run side by side well past the number of cores, as many as
# scripts/run-tests finds room for (cores and memory) unless this says.
TEST_JOBS ?= auto
abs_build := $(abspath $(BUILD))
cmake_common := -DVL_OUT=$(abs_build) -DCMAKE_BUILD_TYPE=Release

PREFIX ?= /usr/local

.PHONY: all bootstrap build test demo bench clean install dist fuzz-build fuzz-test fuzz

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD)/native $(cmake_common) >/dev/null
	@cmake -S . -B $(BUILD)/x86_64 $(cmake_common) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >/dev/null
	@cmake -S . -B $(BUILD)/i686 $(cmake_common) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DVL_WINE_TESTS=$$(bash -c 'source scripts/wine-env && i686_wine_tests') >/dev/null
	@cmake --build $(BUILD)/native -j $(JOBS)
	@cmake --build $(BUILD)/i686 -j $(JOBS)
	@cmake --build $(BUILD)/x86_64 -j $(JOBS)

# The i686 runs need a kernel that runs 32-bit programs: where this one
# cannot, they are skipped and the run's first and last lines say so
# (VL_REQUIRE_I686=1 makes them fail instead).
test: build
	@scripts/run-tests $(abs_build) $(TEST_JOBS)

# The maker's tool, both stubs, the README and docs/ under $(PREFIX); the tree
# may be moved or copied afterwards.
install: build
	@cmake --install $(BUILD)/native --prefix $(PREFIX)

# The release archives, named with the tool's version, in $(BUILD)/dist:
# the Windows zip and the installed tree as a tar.gz.
dist: build
	@scripts/dist $(abs_build) $(abs_build)/dist

demo: build
	@scripts/demo $(abs_build)

bench: build
	@cmake --build $(BUILD)/i686 -j $(JOBS) --target benches
	@cmake --build $(BUILD)/x86_64 -j $(JOBS) --target benches
	@bench/run $(abs_build)

clean:
	rm -rf $(BUILD)

# --- Fuzzing -----------------------------------------------------------------
# libFuzzer targets under AddressSanitizer and UBSan, built with clang in a
# tree of their own. `make fuzz` runs each for FUZZ_SECONDS; `make test` also
# replays their saved regressions and runs each for a few seconds.
FUZZ_SECONDS ?= 180
fuzz_build := $(BUILD)/fuzz

fuzz-build: bootstrap
	@CC=clang CXX=clang++ cmake -S . -B $(fuzz_build) -DVL_OUT=$(abspath $(fuzz_build)) \
	  -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(fuzz_build) -j $(JOBS) --target fuzz_all

fuzz-test: fuzz-build
	@ctest --test-dir $(fuzz_build) -L '^fuzz$$' -j $(JOBS) --output-on-failure

fuzz: fuzz-build
	@tests/fuzz/run-all $(fuzz_build) $(FUZZ_SECONDS)

test: fuzz-test
