# Tarnquill: `make run` starts the app, `make test` runs every test. Both install what is
# missing first (Debian packages, through scripts/install-deps.sh) and build.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= 2
ARGS ?=

.PHONY: all deps configure build run cli test bench fuzz screenshots clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	$(BUILD_DIR)/src/tarnquill $(ARGS)

cli: build
	$(BUILD_DIR)/src/tarnquill-cli $(ARGS)

test: build
	bash scripts/setup-browser-test.sh $(BUILD_DIR)
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

# Pictures of every screen and dialog in fixed states, both languages, to build/screenshots.
screenshots: build
	xvfb-run -a -s "-screen 0 1280x900x24" $(BUILD_DIR)/tests/tarnquill_screenshots $(BUILD_DIR)/screenshots

bench: build
	bash bench/run.sh $(BUILD_DIR)

# Runs every fuzz target for FUZZ_SECONDS (needs clang and libclang-rt-14-dev); not in CI.
FUZZ_SECONDS ?= 60
fuzz: deps
	@command -v clang++ >/dev/null && dpkg-query -W libclang-rt-14-dev >/dev/null 2>&1 || \
	  { echo "make fuzz needs clang and libclang-rt-14-dev: apt-get install clang libclang-rt-14-dev"; exit 1; }
	bash fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) build-fuzz
