// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a zip arrived whole: its directory's end record where a whole file has it, and
// every entry unpacking to its stated size and CRC. The emulator checks no CRC: a bundle
// with a damaged entry would run whatever that entry unpacks to, or stop its worker. The
// entries unpacked are handed out, so that the page reads SPLASH.EXE without a second pass.
import { crc32 } from "./crc32.mjs";

// A zip ends with its directory's end record (22 bytes and a comment of up to 64 KiB): a
// file cut short has none. Its offset, or -1.
function endRecord(b) {
	if (b.length < 22 || b[0] !== 0x50 || b[1] !== 0x4b)
		return -1;
	for (let at = b.length - 22; at >= 0 && at >= b.length - 22 - 0xffff; at--)
		if (b[at] === 0x50 && b[at + 1] === 0x4b && b[at + 2] === 5 && b[at + 3] === 6)
			return at + 22 + (b[at + 20] | b[at + 21] << 8) === b.length ? at : -1;
	return -1;
}

async function inflate(data) {
	const stream = new Blob([data]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
	return new Uint8Array(await new Response(stream).arrayBuffer());
}

// { damage, files }: damage null when the zip is whole, else what is wrong with it, in
// words; files each entry unpacked, by name, but those with nothing here to unpack them.
export async function unzipChecked(b) {
	const files = new Map();
	const damage = await unpack(b, files);
	return { damage, files: damage === null ? files : new Map() };
}

async function unpack(b, files) {
	const end = endRecord(b);
	if (end < 0)
		return "it is cut short, or no zip file";
	const view = new DataView(b.buffer, b.byteOffset, b.byteLength);
	const u16 = (at) => view.getUint16(at, true), u32 = (at) => view.getUint32(at, true);
	let at = u32(end + 16);
	for (let i = u16(end + 10); i > 0; i--) {
		if (at + 46 > end || u32(at) !== 0x02014b50)
			return "its directory is damaged";
		const method = u16(at + 10), crc = u32(at + 16), packed = u32(at + 20), size = u32(at + 24);
		const name = new TextDecoder().decode(b.subarray(at + 46, at + 46 + u16(at + 28)));
		const local = u32(at + 42);
		at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
		if (local + 30 > end || u32(local) !== 0x04034b50)
			return "the entry of " + name + " in it is damaged";
		const from = local + 30 + u16(local + 26) + u16(local + 28);
		if (from + packed > end)
			return name + " in it is cut short";
		let contents = b.subarray(from, from + packed);
		if (method === 8 && typeof DecompressionStream === "function")
			contents = await inflate(contents).catch(() => null);
		else if (method !== 0)
			continue; // nothing here to unpack it with: the emulator has the last word
		if (contents === null || contents.length !== size || crc32(contents) !== crc)
			return name + " in it is damaged (its CRC does not match)";
		files.set(name, contents);
	}
	return null;
}
