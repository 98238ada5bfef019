// Writes the page's index.html from web/index.html, with in place of the marker line a
// preload for each file of page_files.mjs and a module preload for every module the page's
// own module scripts import, however deep, read from the page's folder: all of them are
// fetched from the first round trip on, side by side, not one import after another.
// Usage: node web/write_index.mjs IN.html OUT.html WEB_DIR
import fs from "node:fs";
import path from "node:path";
import { FILES } from "./page_files.mjs";

const MARKER = "<!-- preloads -->";
const [input, out, dir] = process.argv.slice(2);
if (!input || !out || !dir) {
	console.error("usage: node web/write_index.mjs IN.html OUT.html WEB_DIR");
	process.exit(2);
}
const page = fs.readFileSync(input, "utf8");
if (page.split(MARKER).length !== 2) {
	console.error(input + ": no single " + MARKER + " line");
	process.exit(1);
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

// Each fetch() of splash.js takes its download over, hence fetch's own mode, crossorigin.
const links = [
	...Object.keys(FILES).map((name) => `<link rel="preload" href="${name}" as="fetch" crossorigin>`),
	...[...entries, ...modules].map((name) => `<link rel="modulepreload" href="${name}">`),
];
fs.writeFileSync(out + ".part", page.replace(MARKER, links.join("\n")));
fs.renameSync(out + ".part", out);
