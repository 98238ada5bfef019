// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a module of each given file's size in bytes, by name: the page counts its download
// progress against them, since a compressed response's Content-Length is not the size of
// what the browser hands over.
// Usage: node web/write_sizes.mjs OUT.mjs FILE...
import fs from "node:fs";
import path from "node:path";

const [out, ...files] = process.argv.slice(2);
if (!out || files.length === 0) {
	console.error("usage: node web/write_sizes.mjs OUT.mjs FILE...");
	process.exit(2);
}
const sizes = {};
for (const file of files) {
	try {
		sizes[path.basename(file)] = fs.statSync(file).size;
	} catch (e) {
		console.error(file + ": " + e.message);
		process.exit(1);
	}
}
fs.writeFileSync(out + ".part", "// Written by web/write_sizes.mjs.\nexport const sizes = " +
	JSON.stringify(sizes, null, "\t") + ";\n");
fs.renameSync(out + ".part", out);
