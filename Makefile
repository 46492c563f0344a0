# The two entry points: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_ARGS ?=
# `make bench`: a Release build of the tunnel's two ends, measured next to raw veth and
# wireguard-go by the shared harness (ANCHORS, default ../shared/bench/anchors.sh). Needs root.
BENCH_BUILD_DIR ?= build-bench
BENCH_ARGS ?= --quiet-wait 60
# `make tsan` (also run by `make test`): the engine alone, built with ThreadSanitizer, running the
# tests where its threads meet: the engine against its own reconnection, the session's threads,
# the monitors' callbacks, and the end-to-end lifecycle on a real adapter.
TSAN_BUILD_DIR ?= build-tsan
TSAN_TARGETS = engine_test engine_lifecycle_test udp_tunnel_test platform_monitor_test engine_e2e_test
TSAN_TESTS = ^(EngineTest|EngineIPv6|EngineLifecycle|UDPTunnel|ForwardingTest|PlatformMonitorTest)\.|^engine_e2e_test$$

# `make sanitize` (also run by `make test`): the engine and the client core built with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), running the unit and end-to-end
# suites. Left out: the package tests, which pack and install the release build's files, and the
# screen tests on a virtual display (smoke), which run the whole program against Xvfb and the
# desktop's buses.
# Any finding, leaks included, fails the test it shows in.
ASAN_BUILD_DIR ?= build-asan
ASAN_ENV = ASAN_OPTIONS="detect_leaks=1 check_initialization_order=1 strict_init_order=1" \
	UBSAN_OPTIONS=print_stacktrace=1

# `make fuzz` (not part of `make test`): the libFuzzer targets of fuzz/, built with clang and the
# address and undefined-behaviour checks, each run FUZZ_SECONDS on its seeds in fuzz/corpus/.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= openack receive_dispatch fragments vnet_header tcp_merge configs_json ui_hints log_mask

# `make windows`: pelix.dll for 64-bit Windows, cross-built with mingw-w64
# (cmake/mingw-w64-x86_64.cmake). `make windows-test` (also run by `make test`): the engine's unit
# tests built for Windows and run under Wine (prefix inside the build directory), and pelix.dll
# under Wine against this build's pelix-server on loopback.
WINDOWS_BUILD_DIR ?= build-windows

.PHONY: deps configure build test tsan sanitize fuzz run clean bench bench-client package soak \
	windows windows-test

deps:
	@bash scripts/setup-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure
	@$(MAKE) --no-print-directory tsan
	@$(MAKE) --no-print-directory windows-test
	@$(MAKE) --no-print-directory sanitize

tsan: deps
	@cmake -S . -B $(TSAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNEROVA_CLIENT=OFF \
		-DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
		-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
	@cmake --build $(TSAN_BUILD_DIR) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		ctest --output-on-failure -R '$(TSAN_TESTS)'

sanitize: deps
	@cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNEROVA_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD_DIR)
	cd $(ASAN_BUILD_DIR) && $(ASAN_ENV) ctest --output-on-failure -L 'unit|e2e' -LE package

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNEROVA_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@bash fuzz/run.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# `make soak` (not part of `make test`; minutes, needs root): the engine through its C interface
# in the e2e namespaces, 100 connects and disconnects and 20 server restarts under counted traffic;
# prints its figures (docs/reliability.md keeps the last ones).
soak: configure
	@cmake --build $(BUILD_DIR) --target soak_test pelix pelix-server
	bash engine/tests/e2e/with-netns.sh $(BUILD_DIR)/engine/tests/soak_test

# `make package`: the Debian packages nerova and nerova-server, in $(BUILD_DIR)/packages.
package: configure
	@cmake --build $(BUILD_DIR) --target package_inputs
	cd $(BUILD_DIR) && cpack -B packages

run: build
	@bash scripts/run-client.sh $(BUILD_DIR)

bench: deps
	@cmake -S . -B $(BENCH_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BENCH_BUILD_DIR) --target pelix pelix-server pelix_bench_client pelix_alloc_counter
	bash bench/run.sh $(BENCH_BUILD_DIR) $(BENCH_ARGS)

# `make bench-client` (needs root): the program's first frame, peak memory and idle CPU on each
# screen, next to a minimal Qt Quick window of the same run (bench/README.md).
BENCH_CLIENT_ARGS ?=
bench-client: configure
	@cmake --build $(BUILD_DIR) --target nerova pelix-server bench_minimal_window
	bash bench/client/run.sh $(BUILD_DIR) $(BENCH_CLIENT_ARGS)

windows: deps
	@cmake -S . -B $(WINDOWS_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DNEROVA_LINUX_SERVER=$(abspath $(BUILD_DIR))/tools/pelix-server/pelix-server >/dev/null
	@cmake --build $(WINDOWS_BUILD_DIR) --target pelix

windows-test: configure windows
	@cmake --build $(BUILD_DIR) --target pelix-server
	@cmake --build $(WINDOWS_BUILD_DIR)
	cd $(WINDOWS_BUILD_DIR) && ctest --output-on-failure -L windows

clean:
	rm -rf $(BUILD_DIR) $(TSAN_BUILD_DIR) $(ASAN_BUILD_DIR) $(FUZZ_BUILD_DIR) $(WINDOWS_BUILD_DIR)
