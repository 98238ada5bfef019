// SPDX-License-Identifier: GPL-3.0-or-later
// The picture a SPLASH.EXE shows once its fade in is over, as the emulator's frames show it,
// and whether a frame is that picture: the page rests the emulator on it.
import { blockOffset } from "./exe_facts.mjs";
import { dacTo8bit, pictureBlockBytes, picturePaletteOffset, screenPixels } from "./splash_facts.mjs";

// Every pixel's RGB: its palette entry, each 6-bit level widened to 8 bits. Null for an EXE
// too short for the block, and for a black picture: the blackout before the fade in and the
// end of the fade out look the same, so it is nothing to rest on.
export function fullPicture(exe) {
	if (!exe || exe.length < blockOffset + pictureBlockBytes)
		return null;
	const block = exe.subarray(blockOffset, blockOffset + pictureBlockBytes);
	const rgb = new Uint8Array(screenPixels * 3);
	let lit = false;
	for (let i = 0; i < screenPixels; i++)
		for (let c = 0; c < 3; c++) {
			const v = dacTo8bit[block[picturePaletteOffset + block[i] * 3 + c]];
			rgb[i * 3 + c] = v;
			lit ||= v > 0;
		}
	return lit ? rgb : null;
}

// Whether an RGBA frame has every pixel as the picture has it.
export function showsPicture(rgba, picture) {
	if (rgba.length !== picture.length / 3 * 4)
		return false;
	for (let i = 0, o = 0; i < picture.length; i += 3, o += 4)
		if (rgba[o] !== picture[i] || rgba[o + 1] !== picture[i + 1] || rgba[o + 2] !== picture[i + 2])
			return false;
	return true;
}
