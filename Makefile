# The two everyday commands: `make test` and `make run`. Both install what is
# missing from Debian's packages first, then build with CMake into build/.

BUILD ?= build
PICTURE ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run clean

all: build

deps:
	bash scripts/deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DSPLASH_PICTURE="$(if $(PICTURE),$(abspath $(PICTURE)))"

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	bash scripts/run.sh $(BUILD)/SPLASH.EXE

clean:
	rm -rf $(BUILD)
