# SPDX-License-Identifier: GPL-3.0-or-later
# Thin wrapper over CMake: `make run`, `make test` and `make ci` set up a fresh
# Debian 12 machine by themselves (packages, configure, build) and then run or test.

BUILD_DIR      ?= build
RELEASE_DIR    ?= build-release
SANITIZE_DIR   ?= build-sanitize
FUZZ_DIR       ?= build-fuzz
WIN64_DIR      ?= build-win64
WIN32_DIR      ?= build-win32
FUZZ_SECONDS   ?= 20
JOBS           ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_GENERATOR ?= Ninja

# What `make test` needs: the build, its tests (X11, sound server, decoders and a headless
# browser included) and the benchmarks.
PACKAGES := cmake ninja-build g++ pkg-config \
            libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev \
            qt6-base-dev libgl-dev libftdi1-dev libfftw3-dev \
            sigrok-cli xvfb xdotool xauth clang-format netcat-openbsd \
            portaudio19-dev libasound2-dev libasound2-plugins libpulse-dev \
            pulseaudio pulseaudio-utils qt6-multimedia-dev libliquid-dev sox multimon-ng \
            libfreetype-dev fonts-dejavu-core \
            python3-numpy dbus-daemon iproute2 \
            qt6-websockets-dev libsodium-dev libssl-dev openssl libopus-dev \
            chromium chromium-driver python3-selenium
# SoapySDR and its test peers without their recommended packages: no device
# modules but ours and the remote one, no mDNS in the machine's name lookups,
# no other programs beside gqrx.
LEAN_PACKAGES := libsoapysdr-dev soapysdr-tools python3-soapysdr soapyremote-server \
                 soapysdr-module-remote avahi-daemon gqrx-sdr
# What `make ci` needs on top: the package checks, clang for fuzzing, the Windows builds,
# Boost.Beast for the benchmark that measures it against Qt WebSockets.
CI_PACKAGES := $(PACKAGES) lintian appstream desktop-file-utils clang libclang-rt-14-dev \
               mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64 zip \
               libboost-dev

# Our own builds: warnings are errors, the tests are built. A user's build
# (the README's Installation) has neither.
OUR_OPTIONS := -DQUENDAL_WERROR=ON -DBUILD_TESTING=ON
# Debug information as line tables only: backtraces and the sanitizers' reports keep their
# files and lines, and the builds take less time.
OUR_OPTIONS += -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_DEBUG="-g1"
# ccache, where installed, keeps rebuilds short.
ifneq ($(shell command -v ccache 2>/dev/null),)
OUR_OPTIONS += -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR := $(CURDIR)
endif

.PHONY: all deps deps-ci configure build run run-cli test ci test-main test-release test-package \
        test-sanitize fuzz test-windows bench audio-probe check check-layering check-format clean

all: build

# Installs the missing ones of $(1) as root, with apt-get's options $(2); otherwise
# prints the apt-get line and stops.
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q$(if $(2), $(2)) $$missing; \
	  else \
	    echo "Missing Debian packages. Install them with:"; \
	    echo "  sudo apt-get install -y$(if $(2), $(2))$$missing"; \
	    exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))
	$(call install_missing,$(LEAN_PACKAGES),--no-install-recommends)

deps-ci: deps
	$(call install_missing,$(CI_PACKAGES))

# Each build tree is configured again when this file changes, so that its options follow.
$(BUILD_DIR)/CMakeCache.txt: Makefile | deps
	cmake -S . -B $(BUILD_DIR) -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      $(OUR_OPTIONS) -DQUENDAL_BUILD_BENCH=ON

# The README's Installation (Release, -O3, prefix /usr) with our options added,
# so that a warning only this optimisation shows fails here and not for a user.
$(RELEASE_DIR)/CMakeCache.txt: Makefile | deps-ci
	cmake -S . -B $(RELEASE_DIR) -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Release \
	      -DCMAKE_INSTALL_PREFIX=/usr $(OUR_OPTIONS) -DQUENDAL_BUILD_BENCH=ON

$(SANITIZE_DIR)/CMakeCache.txt: Makefile | deps-ci
	cmake -S . -B $(SANITIZE_DIR) -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Debug \
	      $(OUR_OPTIONS) -DQUENDAL_SANITIZE=ON

# Fuzzing: clang's libFuzzer, every library instrumented and sanitized.
$(FUZZ_DIR)/CMakeCache.txt: Makefile | deps-ci
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G "$(CMAKE_GENERATOR)" \
	      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
	      $(OUR_OPTIONS) -DBUILD_TESTING=OFF -DQUENDAL_SANITIZE=ON -DQUENDAL_FUZZ=ON

configure: deps $(BUILD_DIR)/CMakeCache.txt

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/ui/quendal-sdr --adapter sim --band

run-cli: build
	$(BUILD_DIR)/cli/quendalctl tune 6063 --adapter sim

# Every case but the slow ones. A case that hangs fails after five minutes instead of
# holding up the run; the cases that need longer set their own TIMEOUT.
CTEST_OPTIONS := --output-on-failure --timeout 300 -LE slow

# Every test case of the one build but the slow ones, X11 and sound-server tests
# included; afterwards the user's home must be as it was.
test-main: build
	tests/home_untouched.sh snapshot $(BUILD_DIR)/home-before.txt
	cd $(BUILD_DIR) && ctest $(CTEST_OPTIONS) -j $(JOBS)
	tests/home_untouched.sh compare $(BUILD_DIR)/home-before.txt

# The benchmarks are built here too, so that `make bench` never finds them broken.
test-release: deps-ci $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target quendal_benchmarks
	cd $(RELEASE_DIR) && ctest $(CTEST_OPTIONS) -j $(JOBS)

# The Debian package of the Release build: lintian, then installed and purged again.
test-package: test-release
	packaging/test-package.sh $(RELEASE_DIR)

test-sanitize: deps-ci $(SANITIZE_DIR)/CMakeCache.txt
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan-suppressions.txt \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest $(CTEST_OPTIONS) -j $(JOBS)

# Each fuzz target runs FUZZ_SECONDS; a longer run: make fuzz FUZZ_SECONDS=600
fuzz: deps-ci $(FUZZ_DIR)/CMakeCache.txt
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target quendal_fuzzers
	fuzz/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# Windows, cross-built with mingw-w64: the core libraries, quendalctl, the
# ExtIO library, the native window quendal-sdr.exe and their tests. The 64-bit
# tests run under wine, among them the window driven through its controls and
# the program's starts, both held byte for byte to the Linux window's committed
# traces (tests/win32/traces). The 32-bit build (stdcall calls into the adapter
# maker's DLL) is compiled and linked only; then each build's zip for Windows
# users is made (windows-zip), and the 32-bit ExtIO exports checked below.
WINDOWS_OPTIONS := -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo $(OUR_OPTIONS) \
                   -DQUENDAL_BUILD_UI=OFF -DQUENDAL_BUILD_DSP=OFF \
                   -DQUENDAL_TEST_AREAS="core;backends;adapters;files;extio;win32"

test-windows: deps-ci
	cmake -S . -B $(WIN64_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(WINDOWS_OPTIONS)
	cmake --build $(WIN64_DIR) -j $(JOBS)
	mkdir -p $(WIN64_DIR)/wineprefix
	# ctest starts every test case on its own: one wine server and its services,
	# started beforehand (outside ctest, whose output pipes they would hold open),
	# start each case in about a second instead of several.
	cd $(WIN64_DIR) && export WINEPREFIX="$(CURDIR)/$(WIN64_DIR)/wineprefix" WINEDEBUG=-all && \
	    wineserver -p 30 && wine wineboot </dev/null >/dev/null 2>&1 && \
	    { ctest $(CTEST_OPTIONS); status=$$?; wineserver -k; exit $$status; }
	cmake -S . -B $(WIN32_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake $(WINDOWS_OPTIONS)
	cmake --build $(WIN32_DIR) -j $(JOBS) --target quendalctl test_backends
	cmake --build $(WIN32_DIR) -j $(JOBS) --target quendal-sdr
	$(MAKE) --no-print-directory windows-zip

# The packages for Windows users: both programs and their README, one zip for
# each build, beside it (build-win64/quendal-sdr-<version>-win64.zip).
VERSION := $(shell grep -m1 -o 'QuendalSDR VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
.PHONY: windows-zip
windows-zip:
	packaging/windows/make-zip.sh $(WIN64_DIR) 64 $(VERSION) $(WIN64_DIR)
	packaging/windows/make-zip.sh $(WIN32_DIR) 32 $(VERSION) $(WIN32_DIR)

# The ExtIO library for Windows hosts: its host test runs with the 64-bit tests
# above; the 32-bit library and host are built (wine here runs no 32-bit
# programs) and the library's exports checked for the plain names hosts look up.
.PHONY: test-extio-win32
test-windows: test-extio-win32
test-extio-win32: deps-ci
	cmake -S . -B $(WIN32_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake $(WINDOWS_OPTIONS)
	cmake --build $(WIN32_DIR) -j $(JOBS) --target ExtIO_Quendal test_extio_host
	cmake -DLIBRARY=$(WIN32_DIR)/extio/ExtIO_Quendal.dll -DDEF=$(WIN32_DIR)/extio/ExtIO_Quendal.def \
	      -DOBJDUMP=i686-w64-mingw32-objdump -P extio/CheckExports.cmake

# Quick checks of the sources first: the layers' include rules and the committed style.
check: check-layering check-format

check-layering:
	cmake -DSOURCE_DIR=$(CURDIR) -P cmake/CheckLayering.cmake

check-format: deps
	@files=$$(git ls-files '*.cpp' '*.hpp' 2>/dev/null || find . -path './build*' -prune -o \
	          \( -name '*.cpp' -o -name '*.hpp' \) -print); \
	clang-format --dry-run --Werror $$files && echo "clang-format: every source keeps the committed style"

# The README's test command: one build, every test case.
test: check test-main

# What CI runs: that, and the Release build with its package, the sanitizers,
# fuzzing and the Windows builds.
ci: test test-release test-package test-sanitize fuzz
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then \
	  $(MAKE) --no-print-directory test-windows; \
	else \
	  echo "mingw-w64 or wine is missing: the Windows build and tests are skipped"; \
	fi

# quendal_websocket_libraries is built only where Boost is installed (`make deps-ci`).
bench: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quendal_benchmarks
	$(BUILD_DIR)/bench/quendal_bench
	$(BUILD_DIR)/bench/quendal_bench_rigctl
	$(BUILD_DIR)/bench/quendal_sweep_bench
	$(BUILD_DIR)/bench/quendal_window_sweep
	$(BUILD_DIR)/bench/quendal_bench_waterfall
	$(BUILD_DIR)/bench/quendal_web_load --listeners 500 --seconds 300
	if [ -x $(BUILD_DIR)/bench/quendal_websocket_libraries ]; then \
	  $(BUILD_DIR)/bench/quendal_websocket_libraries --repeat 1; fi

# Which audio library captures 96 and 192 kHz unresampled (README "Audio").
audio-probe: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target audio_path_probe
	$(BUILD_DIR)/audio/audio_path_probe 2>/dev/null

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(WIN64_DIR) $(WIN32_DIR)
