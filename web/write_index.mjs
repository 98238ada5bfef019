// Writes the page's index.html from web/index.html, with a preload in its head for each file
// of page_files.mjs in place of the marker line, so that they are fetched from the first
// round trip on; and the formats the page takes, from the format table's facts, in place of
// @BROWSER_MIME_TYPES@ (the file picker's) and @BROWSER_FORMATS@ (its sentence).
// Usage: node web/write_index.mjs IN.html OUT.html FACTS.mjs
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { FILES } from "./page_files.mjs";

const MARKER = "<!-- preloads -->";
const [input, out, factsFile] = process.argv.slice(2);
if (!input || !out || !factsFile) {
	console.error("usage: node web/write_index.mjs IN.html OUT.html FACTS.mjs");
	process.exit(2);
}
const facts = await import(pathToFileURL(path.resolve(factsFile)).href);
let page = fs.readFileSync(input, "utf8");
for (const [marker, value] of [
	["@BROWSER_MIME_TYPES@", facts.browserMimeTypes],
	["@BROWSER_FORMATS@", facts.browserFormats],
]) {
	if (page.split(marker).length !== 2) {
		console.error(input + ": no single " + marker);
		process.exit(1);
	}
	page = page.replace(marker, value);
}
if (page.split(MARKER).length !== 2) {
	console.error(input + ": no single " + MARKER + " line");
	process.exit(1);
}
// Each fetch() of splash.js takes its download over, hence fetch's own mode, crossorigin.
const links = Object.keys(FILES).map((name) => `<link rel="preload" href="${name}" as="fetch" crossorigin>`);
fs.writeFileSync(out + ".part", page.replace(MARKER, links.join("\n")));
fs.renameSync(out + ".part", out);
