// SPDX-License-Identifier: GPL-3.0-or-later
// Writes FILE.gz and FILE.br beside each FILE given, each at its smallest, for a server that
// sends them to the browsers that ask (web/serve.js, or a static host set up as the README
// says). Node's own zlib: the same bytes on every build.
// Usage: node web/precompress.mjs FILE...
import fs from "node:fs";
import zlib from "node:zlib";

const { constants } = zlib;

// Written under another name and renamed, so no half-written copy is ever served.
function writeWhole(file, bytes) {
	fs.writeFileSync(file + ".part", bytes);
	fs.renameSync(file + ".part", file);
}

const files = process.argv.slice(2);
if (files.length === 0) {
	console.error("usage: node web/precompress.mjs FILE...");
	process.exit(2);
}
for (const file of files) {
	let bytes;
	try {
		bytes = fs.readFileSync(file);
	} catch (e) {
		console.error(file + ": cannot read it: " + e.message);
		process.exit(1);
	}
	writeWhole(file + ".gz", zlib.gzipSync(bytes, { level: constants.Z_BEST_COMPRESSION }));
	writeWhole(file + ".br", zlib.brotliCompressSync(bytes, {
		params: {
			[constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
			[constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
		},
	}));
}
