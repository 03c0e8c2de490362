# Thin wrapper over CMake: `make run` and `make test` set up a fresh Debian 12
# machine by themselves (packages, configure, build) and then run or test.

BUILD_DIR      ?= build
SANITIZE_DIR   ?= build-sanitize
FUZZ_DIR       ?= build-fuzz
WIN64_DIR      ?= build-win64
WIN32_DIR      ?= build-win32
FUZZ_SECONDS   ?= 30
JOBS           ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_GENERATOR ?= Ninja

PACKAGES := cmake ninja-build g++ pkg-config \
            libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev \
            qt6-base-dev libgl-dev libftdi1-dev \
            sigrok-cli xvfb xdotool xauth \
            portaudio19-dev libasound2-dev libasound2-plugins libpulse-dev \
            pulseaudio pulseaudio-utils qt6-multimedia-dev \
            clang libclang-rt-14-dev \
            mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64

.PHONY: all deps configure build run run-cli test test-main test-sanitize fuzz test-windows bench audio-probe clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	  else \
	    echo "Missing Debian packages. Install them with:"; \
	    echo "  sudo apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(SANITIZE_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(SANITIZE_DIR) -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Debug \
	      -DQUENDAL_SANITIZE=ON -DQUENDAL_BUILD_BENCH=OFF

# Fuzzing: clang's libFuzzer, every library instrumented and sanitized.
$(FUZZ_DIR)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G "$(CMAKE_GENERATOR)" \
	      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
	      -DQUENDAL_SANITIZE=ON -DQUENDAL_FUZZ=ON \
	      -DQUENDAL_BUILD_TESTS=OFF -DQUENDAL_BUILD_BENCH=OFF

configure: deps $(BUILD_DIR)/CMakeCache.txt

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/ui/quendal-sdr --adapter sim

run-cli: build
	$(BUILD_DIR)/cli/quendalctl tune 6063 --adapter sim

test-main: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps $(SANITIZE_DIR)/CMakeCache.txt
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS) -LE slow

# Each fuzz target runs FUZZ_SECONDS; a longer run: make fuzz FUZZ_SECONDS=600
fuzz: deps $(FUZZ_DIR)/CMakeCache.txt
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target quendal_fuzzers
	fuzz/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# Windows: the core libraries, quendalctl and their tests cross-built with
# mingw-w64; the 64-bit tests run under wine, the 32-bit build (stdcall calls
# into the adapter maker's DLL) is compiled and linked only.
WINDOWS_OPTIONS := -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                   -DQUENDAL_BUILD_UI=OFF -DQUENDAL_BUILD_BENCH=OFF \
                   -DQUENDAL_TEST_AREAS="core;backends;adapters"

test-windows: deps
	cmake -S . -B $(WIN64_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(WINDOWS_OPTIONS)
	cmake --build $(WIN64_DIR) -j $(JOBS)
	cd $(WIN64_DIR) && WINEPREFIX="$(CURDIR)/$(WIN64_DIR)/wineprefix" WINEDEBUG=-all \
	    ctest --output-on-failure -LE slow
	cmake -S . -B $(WIN32_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake $(WINDOWS_OPTIONS)
	cmake --build $(WIN32_DIR) -j $(JOBS) --target quendalctl test_backends

test: test-main test-sanitize fuzz
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then \
	  $(MAKE) --no-print-directory test-windows; \
	else \
	  echo "mingw-w64 or wine is missing: the Windows build and tests are skipped"; \
	fi

bench: build
	$(BUILD_DIR)/bench/quendal_bench

# Which audio library captures 96 and 192 kHz unresampled (README "Audio").
audio-probe: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target audio_path_probe
	$(BUILD_DIR)/audio/audio_path_probe 2>/dev/null

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(WIN64_DIR) $(WIN32_DIR)
