# Thin wrapper over CMake: the two commands of the README.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WEB_DIR ?= build-web
WEB_PORT ?= 8080

PREFIX ?= /usr/local

.PHONY: build run test bench clean dependencies install package web

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds, then runs norvi on the bundled example in scratch/run.
run: build
	sh scripts/run_example.sh $(BUILD_DIR)/norvi scratch/run

# Builds, then runs every test: unit, end-to-end, the Linux package, the
# Windows suite under Wine when the cross compiler and Wine are installed, and
# the browser suite when Emscripten, Chromium and playwright-core are. On
# Debian and Ubuntu it first installs the packages the tests use.
test: dependencies
	@$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	@if [ -f tests/windows/run_windows_tests.sh ]; then NORVI_LINUX_BINARY=$(CURDIR)/$(BUILD_DIR)/norvi bash tests/windows/run_windows_tests.sh; \
	else echo "Windows suite skipped: not present in this tree"; fi
	@if [ -f tests/web/run_web_tests.sh ]; then NORVI_LINUX_BINARY=$(CURDIR)/$(BUILD_DIR)/norvi bash tests/web/run_web_tests.sh; \
	else echo "Browser suite skipped: not present in this tree"; fi

# Builds the page into $(WEB_DIR) with Emscripten (norvi, and gnuplot from
# Debian's source package), with the single self-contained norvi.html beside
# it, and serves that folder on this machine only; the page needs nothing
# else, the network included.
web:
	sh scripts/build_web.sh $(WEB_DIR)
	@echo "norvi in the browser: http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops the server)"
	cd $(WEB_DIR) && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

dependencies:
	@sh scripts/install-dependencies.sh

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The .deb and the source tarball (build/packages), the Windows zip and
# installer (build-win/packages), each folder with its SHA256SUMS. The
# Windows programs are signed when NORVI_SIGN_CERT and NORVI_SIGN_KEY name a
# code-signing certificate and its key (PEM files), and left unsigned, with a
# line that says so, otherwise.
package: build
	rm -rf $(BUILD_DIR)/packages
	cd $(BUILD_DIR) && cpack -B packages && cpack --config CPackSourceConfig.cmake -B packages
	cmake -DFOLDER=$(CURDIR)/$(BUILD_DIR)/packages "-DPATTERNS=*.deb;*.tar.gz" -P cmake/checksums.cmake
	@if command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1; then \
	  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	    "-DNORVI_SIGN_CERT=$(NORVI_SIGN_CERT)" "-DNORVI_SIGN_KEY=$(NORVI_SIGN_KEY)" && \
	  cmake --build build-win -j $(JOBS) --target windows_packages; \
	else echo "Windows packages skipped: x86_64-w64-mingw32-g++ not found"; fi
	@ls -1 $(BUILD_DIR)/packages/*.deb $(BUILD_DIR)/packages/*.tar.gz $(BUILD_DIR)/packages/SHA256SUMS \
	  build-win/packages/* 2>/dev/null || true

bench: build
	sh bench/run_benchmarks.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-* scratch
