// SPDX-License-Identifier: GPL-3.0-or-later
// Every file the page downloads for the emulator, and what it is, for the sentences. The
// page's first script, inline in index.html's head (page_start.js, written there by
// write_index.mjs), fetches them from the first round trip on. The largest first: it is asked
// for first.
export const FILES = {
	"wdosbox.wasm": "the emulator's WebAssembly code",
	"wdosbox.js": "the emulator's worker",
	"emulators.js": "the emulator's script",
	"splash.jsdos": "SPLASH.EXE's bundle",
};

// The rest of the emulator's WebAssembly (split_emulator.mjs makes it): functions none of the
// page's runs call, downloaded once the first picture is up.
export const REST_FILE = "wdosbox-rest.wasm";
export const REST_WHAT = "the rest of the emulator's WebAssembly code";
