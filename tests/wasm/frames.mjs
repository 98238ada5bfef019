// SPDX-License-Identifier: GPL-3.0-or-later
// Frame-stream records for splash-judge, and the frames the emulators never send, shared
// by the WebAssembly cases and the browser test.
import { framePeriodMs } from "./builds.mjs";
import { facts } from "./facts.mjs";

// The record formats splash-judge reads.
export const streamFormat = {
	rgb888: facts.streamRgb888,
	rgba8888: facts.streamRgba8888,
	rgb565: facts.streamRgb565,
	indexed8: facts.streamIndexed8,
};

// One record: the header, then the pixel data in `parts`.
export function record(width, height, format, parts) {
	const head = Buffer.alloc(facts.streamHeaderBytes);
	head.write(facts.streamMagic, 0, "latin1");
	head.writeUInt32LE(width, 4);
	head.writeUInt32LE(height, 8);
	head.writeUInt32LE(format, 12);
	return Buffer.concat([head, ...parts]);
}

// Two frames sent `fromTick` and `toTick` emulated ms apart stand `n` frames apart; the
// n - 1 between were drawn unchanged. `whole` is false when the gap is no whole number of
// frames, which within one mode means the clock read is not the emulator's.
export function framesBetween(fromTick, toTick) {
	const span = (toTick - fromTick) / framePeriodMs;
	const n = Math.max(1, Math.round(span));
	return { n, whole: span >= 0.65 && Math.abs(span - n) <= 0.35 };
}
