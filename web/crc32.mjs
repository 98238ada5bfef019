// SPDX-License-Identifier: GPL-3.0-or-later
// The CRC-32 of a zip entry (the IEEE polynomial, reflected), for the zips the page makes
// and the ones it checks.

const CRC_TABLE = new Uint32Array(256).map(function (_, n) {
	let c = n;
	for (let k = 0; k < 8; k++)
		c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
	return c >>> 0;
});

// The CRC of parts one after another, continued from crc (that of the parts before).
export function crc32(bytes, crc = 0) {
	let c = (crc ^ 0xffffffff) >>> 0;
	for (const b of bytes)
		c = CRC_TABLE[(c ^ b) & 255] ^ (c >>> 8);
	return (c ^ 0xffffffff) >>> 0;
}
