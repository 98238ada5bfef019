// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the page's service worker, sw.js, from web/service_worker.js with the build above
// it: every file the page loads, by its name in the page's folder, with its SHA-256, and the
// build's name, made of them all, so that any change to any file is a new build.
// Usage: node web/write_service_worker.mjs IN.js OUT.js WEB_DIR FILE...
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";

const [input, out, dir, ...list] = process.argv.slice(2);
if (!input || !out || !dir || list.length === 0) {
	console.error("usage: node web/write_service_worker.mjs IN.js OUT.js WEB_DIR FILE...");
	process.exit(2);
}
const files = {};
for (const file of list.sort()) {
	const name = path.relative(dir, file).split(path.sep).join("/");
	if (name.startsWith("..")) {
		console.error(file + ": not in " + dir);
		process.exit(1);
	}
	files[name] = crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");
}
const name = crypto.createHash("sha256").update(JSON.stringify(files)).digest("hex").slice(0, 16);
const build = "const BUILD = " + JSON.stringify({ name, files }, null, "\t") + ";\n";
fs.writeFileSync(out + ".part", build + fs.readFileSync(input, "utf8"));
fs.renameSync(out + ".part", out);
