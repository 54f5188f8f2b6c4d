# The front door: `make run` and `make test` do all set-up on a fresh Debian machine.
BUILD    ?= build
WINBUILD ?= build-win
JOBS     ?= $(shell nproc)
BIN      := $(abspath $(BUILD))/tillsheet
# Warnings as errors: `make test` (and so CI) switches it on, for the Linux, the
# Windows and the sanitizer builds. Elsewhere a build folder keeps its last
# choice (off in a fresh one), so `make run` after `make test` rebuilds nothing.
WERROR   ?=
CMAKE_WERROR = $(if $(WERROR),-DTILLSHEET_WERROR=$(WERROR))

.PHONY: run dev test test-checks setup build build-win lint test-server test-page test-e2e test-windows test-sanitize bench fuzz

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_WERROR) > /dev/null
	@cmake --build $(BUILD) -j$(JOBS)

build-win: setup
	@cmake -S . -B $(WINBUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release $(CMAKE_WERROR) > /dev/null
	@cmake --build $(WINBUILD) -j$(JOBS) --target tillsheet

# Opens the app window; where there is no display it prints the URL instead.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(BIN); else $(BIN) --no-open; fi

# Rebuilds and restarts a development server on a data folder of its own and
# prints its URL: after a change, `make dev` and reload the page.
dev: build
	@scripts/dev $(BIN)

# Both programs are built first, on every core. Then two streams run side by
# side: the checks one after another (most of their time is spent waiting on a
# browser, wine or a timer), and the sanitizer builds and runs, which keep the
# processor busy meanwhile. The sanitizer stream's output is held back and
# shown whole when it ends.
test: export WERROR = ON
test: build build-win
	@$(MAKE) --no-print-directory -j2 --output-sync=target test-checks test-sanitize

# One after another: a make of its own, outside the parallel one.
test-checks:
	@MAKEFLAGS= $(MAKE) --no-print-directory lint test-server test-page test-e2e test-windows

lint: setup
	node_modules/.bin/eslint page/js tests bench eslint.config.js
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h' 2>/dev/null || find server tests bench -name '*.cpp' -o -name '*.h')

test-server: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test-page:
	node --test --test-reporter=dot tests/page/

test-e2e: build
	TILLSHEET_BIN=$(BIN) node --test-reporter=dot tests/e2e/all.js

test-windows:
	@if [ -x tests/windows/smoke.sh ]; then tests/windows/smoke.sh $(abspath $(WINBUILD))/tillsheet.exe; fi
	tests/windows/release.sh $(WINBUILD)/tillsheet.exe
	tests/windows/dist.sh $(WINBUILD)

# The Windows release files in dist/: the zip, the installer and SHA256SUMS.
.PHONY: dist
dist: build-win
	@scripts/dist $(WINBUILD) dist

# The server tests again under AddressSanitizer + UndefinedBehaviorSanitizer
# (with the fuzz inputs), and under ThreadSanitizer.
test-sanitize:
	MAKEFLAGS= JOBS=$(JOBS) scripts/sanitize

# Runs every fuzz target for FUZZ_SECONDS each (libFuzzer, clang).
FUZZ_SECONDS ?= 60
fuzz: setup
	scripts/fuzz $(FUZZ_SECONDS)

bench: build
	@for b in bench/*.sh; do if [ -x "$$b" ]; then "$$b" $(BIN) || exit 1; fi; done
