// SPDX-License-Identifier: GPL-3.0-or-later
// The pinned package's emulator builds, as the WebAssembly cases and the browser test
// read them.
import { facts } from "./facts.mjs";

// clock: where the emulated millisecond counter (the PIC's tick count) lives in the linear
// memory of the pinned builds; a static variable, so the same in every run. A new package
// version needs `--find-clock` to look it up again.
// rgb565: machines on which the build draws through a 16-bit palette and hands frames out
// widened to 8 bits by a shift (DOSBox on vgaonly); those are recorded as the RGB565 they
// are, so the judge compares them at 5 and 6 bits.
export const builds = {
	"dosbox": { factory: "dosbox", clock: 0x75298, rgb565: ["vgaonly"] },
	"dosbox-x": { factory: "dosboxx", clock: 0x20b828, rgb565: [] },
};

// Mode 13h and text mode 03h run the VGA at the same frame rate.
export const framePeriodMs = facts.framePeriodMs;
