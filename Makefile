# Two commands matter: `make demo` and `make test`. Both install what the
# machine lacks first (scripts/bootstrap), then build everything into
# $(BUILD).
BUILD ?= build
JOBS ?= 2
abs_build := $(abspath $(BUILD))
cmake_common := -DVL_OUT=$(abs_build) -DCMAKE_BUILD_TYPE=Release

.PHONY: all bootstrap build test demo bench clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD)/native $(cmake_common) >/dev/null
	@cmake -S . -B $(BUILD)/x86_64 $(cmake_common) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >/dev/null
	@cmake -S . -B $(BUILD)/i686 $(cmake_common) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
	@cmake --build $(BUILD)/native -j $(JOBS)
	@cmake --build $(BUILD)/i686 -j $(JOBS)
	@cmake --build $(BUILD)/x86_64 -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD)/native -j $(JOBS) --output-on-failure

demo: build
	@scripts/demo $(abs_build)

bench: build
	@bench/run $(abs_build)

clean:
	rm -rf $(BUILD)
