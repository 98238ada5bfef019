# SPDX-License-Identifier: GPL-3.0-or-later
# The two everyday commands: `make test` and `make run`. Both install what is
# missing from Debian's packages and package-lock.json first, then build with
# CMake into build/.

BUILD ?= build
PICTURE ?=
JOBS ?= $(shell nproc)
SOAK ?= 30

.PHONY: all deps configure build exe test sanitize hardened soak run preview figures import-figures maker-figures page-figures lighthouse emulator-profile web serve clean

all: build

deps:
	bash scripts/deps.sh

# PICTURE reaches the shell through the environment, never through the recipe's text, so a
# path of spaces, quotes or any letters arrives whole; relative to where make was run.
export PICTURE
configure: deps
	cmake -S . -B $(BUILD) -DSPLASH_PICTURE="$${PICTURE:+$$(realpath -m -- "$$PICTURE")}"

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# SPLASH.EXE alone, without the host tests.
exe: configure
	cmake --build $(BUILD) -j $(JOBS) --target splash_exe

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The host, tools and emulated tests again, built with the sanitizers in $(BUILD)-sanitize, and
# with a Debian package build's hardening flags in $(BUILD)-hardened; SPLASH.EXE from each
# must be $(BUILD)'s byte for byte.
sanitize: build
	bash scripts/sanitize.sh $(BUILD) $(JOBS)

hardened: build
	bash scripts/hardened.sh $(BUILD) $(JOBS)

# The whole suite SOAK times beside one busy loop per core: each case's passes out of SOAK.
soak: build
	bash scripts/soak.sh $(BUILD) $(SOAK)

run: exe
	SPLASH_FACTS_DIR=$(abspath $(BUILD))/facts bash scripts/dosbox/window.sh $(BUILD)/SPLASH.EXE

# An animated GIF and a PNG of a whole run on the emulated 386: build/preview/.
preview: configure
	cmake --build $(BUILD) -j $(JOBS) --target preview

# Size, memory and timing figures of SPLASH.EXE, measured on the emulated 386.
figures: configure
	cmake --build $(BUILD) -j $(JOBS) --target figures

# picblock import side by side with pngquant on sample pictures from Debian's packages.
import-figures: configure
	cmake --build $(BUILD) -j $(JOBS) --target import_figures_run

# The page's picture maker in Chromium: its times and its PSNR beside picblock's.
maker-figures: configure
	cmake --build $(BUILD) -j $(JOBS) --target maker_figures

# A first visit to the page on emulated 4G and 3G links: bytes and the first lit frame.
page-figures: configure
	cmake --build $(BUILD) -j $(JOBS) --target page_figures

# Lighthouse's scores for the page as a phone on a slow link sees it.
lighthouse: configure
	cmake --build $(BUILD) -j $(JOBS) --target lighthouse

# web/wdosbox_first.txt written again from the page's runs in Chromium: the emulator's
# functions the page downloads before its first picture. After the emulators package changes.
emulator-profile: configure
	cmake --build $(BUILD) -j $(JOBS) --target emulator_profile

# A static page that runs SPLASH.EXE in the browser: build/web/, ready for any web host.
web: configure
	cmake --build $(BUILD) -j $(JOBS) --target web

# build/web/ on this machine only; PORT=8000 unless given.
PORT ?= 8000
serve: web
	node web/serve.js $(BUILD)/web $(PORT)

clean:
	rm -rf $(BUILD)
