# Thin wrapper over CMake: the two commands of the README.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: build run test bench clean

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds, then runs norvi on the bundled example in scratch/run.
run: build
	sh scripts/run_example.sh $(BUILD_DIR)/norvi scratch/run

# Builds, then runs every test: unit, end-to-end, and the Windows suite
# under Wine when the cross compiler and Wine are installed.
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	@if [ -f tests/windows/run_windows_tests.sh ]; then NORVI_LINUX_BINARY=$(CURDIR)/$(BUILD_DIR)/norvi bash tests/windows/run_windows_tests.sh; \
	else echo "Windows suite skipped: not present in this tree"; fi

bench: build
	sh bench/run_benchmarks.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-* scratch
