// SPDX-License-Identifier: GPL-3.0-or-later
// A zip of one file, stored: the emulator's bundle format, laid over the page's own bundle
// so that its SPLASH.EXE replaces the one there. A bare file handed to the emulator would not
// do: it is written before the bundles are unpacked, and the page's SPLASH.EXE lands over it.
import { crc32 } from "./crc32.mjs";

// DOS date and time of 2000-01-01 00:00, as the build's bundle has.
const DOS_DATE = (2000 - 1980) << 9 | 1 << 5 | 1;

export function zipOne(name, contents) {
	const nameBytes = new TextEncoder().encode(name);
	const crc = crc32(contents);
	const local = new DataView(new ArrayBuffer(30));
	const central = new DataView(new ArrayBuffer(46));
	const end = new DataView(new ArrayBuffer(22));
	// Version 2.0, no flags, stored, time 0, the date, CRC, sizes, name length.
	local.setUint32(0, 0x04034b50, true);
	local.setUint16(4, 20, true);
	local.setUint16(12, DOS_DATE, true);
	local.setUint32(14, crc, true);
	local.setUint32(18, contents.length, true);
	local.setUint32(22, contents.length, true);
	local.setUint16(26, nameBytes.length, true);
	central.setUint32(0, 0x02014b50, true);
	central.setUint16(4, 20, true);
	central.setUint16(6, 20, true);
	central.setUint16(14, DOS_DATE, true);
	central.setUint32(16, crc, true);
	central.setUint32(20, contents.length, true);
	central.setUint32(24, contents.length, true);
	central.setUint16(28, nameBytes.length, true);
	const centralAt = 30 + nameBytes.length + contents.length;
	end.setUint32(0, 0x06054b50, true);
	end.setUint16(8, 1, true);
	end.setUint16(10, 1, true);
	end.setUint32(12, 46 + nameBytes.length, true);
	end.setUint32(16, centralAt, true);
	const zip = new Uint8Array(centralAt + 46 + nameBytes.length + 22);
	let at = 0;
	for (const part of [new Uint8Array(local.buffer), nameBytes, contents,
		new Uint8Array(central.buffer), nameBytes, new Uint8Array(end.buffer)]) {
		zip.set(part, at);
		at += part.length;
	}
	return zip;
}
