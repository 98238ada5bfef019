// SPDX-License-Identifier: GPL-3.0-or-later
// A PNG of exactly the screen's size read as picblock reads it: an indexed one index for
// index with its palette in order, any other kind as 8-bit RGB; null when it is neither
// (another size, a transparent pixel, an index past the palette, a damaged stream), and
// the picture then goes the way of every other picture.

export const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
// Adam7: each pass's first column and row, then its steps.
const PASSES = [
	[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4],
	[0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2],
];
const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

function u32(b, at) {
	return (b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]) >>> 0;
}

export async function inflate(bytes) {
	const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"));
	return new Uint8Array(await new Response(stream).arrayBuffer());
}

function paeth(a, b, c) {
	const p = a + b - c;
	const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
	return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes one pass's row filters in place; returns where the pass's data ends.
function unfilter(data, at, rowBytes, rows, bpp) {
	let prev = -1;
	for (let y = 0; y < rows; y++) {
		const type = data[at];
		const row = at + 1;
		if (type > 4)
			throw new Error("bad filter");
		for (let x = 0; x < rowBytes; x++) {
			const a = x >= bpp ? data[row + x - bpp] : 0;
			const b = prev >= 0 ? data[prev + x] : 0;
			const c = prev >= 0 && x >= bpp ? data[prev + x - bpp] : 0;
			const predicted = type === 0 ? 0 : type === 1 ? a : type === 2 ? b :
				type === 3 ? (a + b) >> 1 : paeth(a, b, c);
			data[row + x] = (data[row + x] + predicted) & 255;
		}
		prev = row;
		at = row + rowBytes;
	}
	return at;
}

// Sample `i` of a row at the given depth.
function sample(data, row, i, depth) {
	if (depth === 8)
		return data[row + i];
	if (depth === 16)
		return data[row + i * 2] << 8 | data[row + i * 2 + 1];
	const perByte = 8 / depth;
	const shift = 8 - depth * (i % perByte + 1);
	return data[row + Math.floor(i / perByte)] >> shift & ((1 << depth) - 1);
}

export async function readScreenPng(bytes, width, height) {
	if (bytes.length < 8 || SIGNATURE.some((v, i) => bytes[i] !== v))
		return null;
	let header = null, palette = null, trns = null;
	const idat = [];
	for (let at = 8; at + 8 <= bytes.length;) {
		const length = u32(bytes, at);
		const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
		const body = bytes.subarray(at + 8, at + 8 + length);
		if (body.length !== length)
			return null;
		if (type === "IHDR")
			header = { width: u32(body, 0), height: u32(body, 4), depth: body[8], colour: body[9],
				interlace: body[12] };
		else if (type === "PLTE")
			palette = body;
		else if (type === "tRNS")
			trns = body;
		else if (type === "IDAT")
			idat.push(body);
		else if (type === "IEND")
			break;
		at += 12 + length;
		if (header && (header.width !== width || header.height !== height))
			return null;
	}
	if (!header || idat.length === 0 || !(header.colour in CHANNELS))
		return null;
	const indexed = header.colour === 3;
	if (indexed && !palette)
		return null;
	const channels = CHANNELS[header.colour];
	const depth = header.depth;
	const bpp = Math.max(1, channels * depth >> 3);
	let data;
	try {
		data = await inflate(new Blob(idat));
	} catch (e) {
		return null;
	}

	// Every pixel's samples, left to right, top row first.
	const samples = new Uint16Array(width * height * channels);
	const passes = header.interlace ? PASSES : [[0, 0, 1, 1]];
	let at = 0;
	try {
		for (const [x0, y0, dx, dy] of passes) {
			const cols = Math.ceil((width - x0) / dx), rows = Math.ceil((height - y0) / dy);
			if (cols <= 0 || rows <= 0)
				continue;
			const rowBytes = Math.ceil(cols * channels * depth / 8);
			if (at + rows * (rowBytes + 1) > data.length)
				return null;
			unfilter(data, at, rowBytes, rows, bpp);
			for (let r = 0; r < rows; r++) {
				const row = at + r * (rowBytes + 1) + 1;
				const y = y0 + r * dy;
				for (let c = 0; c < cols; c++) {
					const o = ((y * width) + x0 + c * dx) * channels;
					for (let k = 0; k < channels; k++)
						samples[o + k] = sample(data, row, c * channels + k, depth);
				}
			}
			at += rows * (rowBytes + 1);
		}
	} catch (e) {
		return null;
	}

	const count = width * height;
	if (indexed) {
		const entries = palette.length / 3;
		const indices = new Uint8Array(count);
		for (let i = 0; i < count; i++) {
			const index = samples[i];
			const alpha = trns && index < trns.length ? trns[index] : 255;
			if (index >= entries || alpha !== 255)
				return null;
			indices[i] = index;
		}
		return { indexed: true, indices, palette: new Uint8Array(palette), entries };
	}

	// Low grey depths widened to 8 bits, 16 bits rounded to 8, a tRNS colour transparent.
	const max = (1 << depth) - 1;
	const to8 = depth === 16 ? (v) => Math.round(v * 255 / 65535) : (v) => Math.round(v * 255 / max);
	const colour = channels >= 3;
	const hasAlpha = channels === 2 || channels === 4;
	let key = null;
	if (trns && !hasAlpha)
		key = colour ? [trns[0] << 8 | trns[1], trns[2] << 8 | trns[3], trns[4] << 8 | trns[5]] :
			[trns[0] << 8 | trns[1]];
	const rgb = new Uint8Array(count * 3);
	for (let i = 0; i < count; i++) {
		const s = i * channels;
		if (hasAlpha && to8(samples[s + channels - 1]) !== 255)
			return null;
		if (key && key.every((v, k) => samples[s + k] === v))
			return null;
		for (let c = 0; c < 3; c++)
			rgb[i * 3 + c] = to8(samples[s + (colour ? c : 0)]);
	}
	return { indexed: false, rgb };
}
