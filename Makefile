# The two entry points: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_ARGS ?=
# `make bench`: a Release build of the tunnel's two ends, measured next to raw veth and
# wireguard-go by the shared harness (ANCHORS, default ../shared/bench/anchors.sh). Needs root.
BENCH_BUILD_DIR ?= build-bench
BENCH_ARGS ?= --quiet-wait 60

.PHONY: deps configure build test run clean bench

deps:
	@bash scripts/setup-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure

run: build
	@bash scripts/run-client.sh $(BUILD_DIR)

bench: deps
	@cmake -S . -B $(BENCH_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BENCH_BUILD_DIR) --target pelix pelix-server pelix_bench_client pelix_alloc_counter
	bash bench/run.sh $(BENCH_BUILD_DIR) $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR)
