# The two everyday commands: `make test` and `make run`. Both install what is
# missing from Debian's packages first, then build with CMake into build/.

BUILD ?= build
PICTURE ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build exe test run clean

all: build

deps:
	bash scripts/deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DSPLASH_PICTURE="$(if $(PICTURE),$(abspath $(PICTURE)))"

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# SPLASH.EXE alone, without the host tests.
exe: configure
	cmake --build $(BUILD) -j $(JOBS) --target splash_exe

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: exe
	bash scripts/run.sh $(BUILD)/SPLASH.EXE

clean:
	rm -rf $(BUILD)
