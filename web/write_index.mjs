// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the page's index.html from web/index.html, with a preload in its head for each file
// of page_files.mjs in place of the marker line, so that they are fetched from the first
// round trip on.
// Usage: node web/write_index.mjs IN.html OUT.html
import fs from "node:fs";
import { FILES } from "./page_files.mjs";

const MARKER = "<!-- preloads -->";
const [input, out] = process.argv.slice(2);
if (!input || !out) {
	console.error("usage: node web/write_index.mjs IN.html OUT.html");
	process.exit(2);
}
const page = fs.readFileSync(input, "utf8");
if (page.split(MARKER).length !== 2) {
	console.error(input + ": no single " + MARKER + " line");
	process.exit(1);
}
// Each fetch() of splash.js takes its download over, hence fetch's own mode, crossorigin.
const links = Object.keys(FILES).map((name) => `<link rel="preload" href="${name}" as="fetch" crossorigin>`);
fs.writeFileSync(out + ".part", page.replace(MARKER, links.join("\n")));
fs.renameSync(out + ".part", out);
