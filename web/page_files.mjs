// SPDX-License-Identifier: GPL-3.0-or-later
// Every file the page loads itself, and what it is, for the sentences. splash.js fetches
// them; the build preloads them from index.html's head (write_index.mjs). The largest first:
// it is asked for first.
export const FILES = {
	"wdosbox.wasm": "the emulator's WebAssembly code",
	"wdosbox.js": "the emulator's worker",
	"emulators.js": "the emulator's script",
	"splash.jsdos": "SPLASH.EXE's bundle",
};
