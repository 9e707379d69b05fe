# Thin wrapper over CMake: the two commands of the README.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WEB_DIR ?= build-web
WEB_PORT ?= 8080

.PHONY: build run test bench clean web

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds, then runs norvi on the bundled example in scratch/run.
run: build
	sh scripts/run_example.sh $(BUILD_DIR)/norvi scratch/run

# Builds, then runs every test: unit, end-to-end, the Windows suite under
# Wine when the cross compiler and Wine are installed, and the browser suite
# when Emscripten, Chromium and playwright-core are.
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	@if [ -f tests/windows/run_windows_tests.sh ]; then NORVI_LINUX_BINARY=$(CURDIR)/$(BUILD_DIR)/norvi bash tests/windows/run_windows_tests.sh; \
	else echo "Windows suite skipped: not present in this tree"; fi
	@if [ -f tests/web/run_web_tests.sh ]; then NORVI_LINUX_BINARY=$(CURDIR)/$(BUILD_DIR)/norvi bash tests/web/run_web_tests.sh; \
	else echo "Browser suite skipped: not present in this tree"; fi

# Builds the page into $(WEB_DIR) with Emscripten and serves that folder on
# this machine only; the page needs nothing else, the network included.
web:
	sh scripts/build_web.sh $(WEB_DIR)
	@echo "norvi in the browser: http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops the server)"
	cd $(WEB_DIR) && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

bench: build
	sh bench/run_benchmarks.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-* scratch
