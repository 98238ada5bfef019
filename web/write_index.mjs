// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the page's index.html from web/index.html, with in place of one marker line a module
// preload for every module the page's own module scripts import, however deep, read from the
// page's folder: all of them are fetched from the first round trip on, side by side, not one
// import after another; in place of another page_start.js, inline, which downloads the
// emulator's files of page_files.mjs from the first round trip on; in place of a third the
// page's style sheets, inline, so that no file holds the first paint back; and the formats the
// page takes, from the format table's facts (splash_facts.mjs in the page's folder), in place of
// @BROWSER_MIME_TYPES@ (the file picker's) and @BROWSER_FORMATS@ (its sentence).
// Usage: node web/write_index.mjs IN.html OUT.html WEB_DIR
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { FILES } from "./page_files.mjs";

const MARKER = "<!-- preloads -->";
const START_MARKER = "<!-- page start -->";
const STYLES_MARKER = "<!-- styles -->";
// The style sheets, in the order they apply.
const SHEETS = ["splash.css", "maker.css"];
const [input, out, dir] = process.argv.slice(2);
if (!input || !out || !dir) {
	console.error("usage: node web/write_index.mjs IN.html OUT.html WEB_DIR");
	process.exit(2);
}
let page = fs.readFileSync(input, "utf8");
for (const marker of [MARKER, START_MARKER, STYLES_MARKER])
	if (page.split(marker).length !== 2) {
		console.error(input + ": no single " + marker + " line");
		process.exit(1);
	}
const formats = await import(pathToFileURL(path.resolve(dir, "splash_facts.mjs")).href);
for (const [marker, value] of [
	["@BROWSER_MIME_TYPES@", formats.browserMimeTypes],
	["@BROWSER_FORMATS@", formats.browserFormats],
]) {
	if (page.split(marker).length !== 2) {
		console.error(input + ": no single " + marker);
		process.exit(1);
	}
	page = page.replace(marker, value);
}

// The modules a module imports, by the names in the page's folder: statically, or at once
// by import("./name") of its own.
const importsOf = (text) => Array.from(
	text.matchAll(/^\s*(?:import|export)\s(?:[^;"]*?\sfrom\s)?\s*"\.\/([^"]+)"|^import\("\.\/([^"]+)"\)/gm),
	(m) => m[1] || m[2]);
// Every module reached from the page's module scripts; one the build writes after the page
// (the file sizes) is preloaded without being read: it imports nothing.
const modules = new Set();
const entries = Array.from(page.matchAll(/<script type="module" src="([^"]+)"/g), (m) => m[1]);
for (const todo = [...entries]; todo.length > 0;) {
	const name = todo.shift();
	const file = path.join(dir, name);
	if (!fs.existsSync(file))
		continue;
	for (const imported of importsOf(fs.readFileSync(file, "utf8")))
		if (!modules.has(imported) && !entries.includes(imported)) {
			modules.add(imported);
			todo.push(imported);
		}
}

const links = [...entries, ...modules].map((name) => `<link rel="modulepreload" href="${name}">`);

// page_start.js, inline, with the emulator's files it downloads, what each is and its size.
const START = "\tconst START = null;\n";
const start = fs.readFileSync(new URL("page_start.js", import.meta.url), "utf8");
if (start.split(START).length !== 2) {
	console.error("page_start.js: no single START line");
	process.exit(1);
}
const sizes = Object.fromEntries(Object.keys(FILES).map((name) => [name, fs.statSync(path.join(dir, name)).size]));
const facts = "\tconst START = " + JSON.stringify({ files: FILES, sizes }) + ";\n";
const script = "<script>\n" + start.replace(START, facts).replace(/<\/script/gi, "<\\/script") + "</script>";

// Each sheet in a style element of its own; one that would end its element early is refused.
const styles = SHEETS.map((name) => {
	const sheet = fs.readFileSync(new URL(name, import.meta.url), "utf8");
	if (/<\/style/i.test(sheet)) {
		console.error(name + ": \"</style\" in the sheet");
		process.exit(1);
	}
	return "<style>/* " + name + " */\n" + sheet + "</style>";
}).join("\n");

fs.writeFileSync(out + ".part", page.replace(MARKER, links.join("\n")).replace(START_MARKER, () => script)
	.replace(STYLES_MARKER, () => styles));
fs.renameSync(out + ".part", out);
