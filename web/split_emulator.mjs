// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator's WebAssembly in two parts: FIRST, the functions wdosbox_first.txt names (what
// the page's runs call), which the page downloads before its first picture, and REST, every
// other function, which it downloads after. binaryen's wasm-split makes them: each call of a
// function of the rest from the first part goes through the table, to a placeholder until the
// rest is laid in (emulator_rest.mjs does that in the emulator's worker).
// Usage: node web/split_emulator.mjs WASM SYMBOLS LIST FIRST REST
import fs from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";

// The package's symbol map: "index:name" a line, the index in the module's function space
// (a few functions have none).
export function readSymbols(file) {
	const byIndex = new Map(), byName = new Map();
	for (const line of fs.readFileSync(file, "utf8").split("\n")) {
		const colon = line.indexOf(":");
		if (colon < 1)
			continue;
		const index = Number(line.slice(0, colon)), name = line.slice(colon + 1);
		byIndex.set(index, name);
		// Names are not unique (a static function in two files): each index is kept.
		byName.set(name, [...(byName.get(name) || []), index]);
	}
	return { byIndex, byName };
}

function main([wasm, symbols, list, first, rest]) {
	if (!rest) {
		console.error("usage: node web/split_emulator.mjs WASM SYMBOLS LIST FIRST REST");
		process.exit(2);
	}
	const { byName } = readSymbols(symbols);
	// A function the symbol map has no name for is listed by its index, in brackets.
	const wanted = fs.readFileSync(list, "utf8").split("\n").filter((l) => l !== "" && !l.startsWith("#"));
	const indexOf = (name) => /^\(\d+\)$/.test(name) ? [Number(name.slice(1, -1))] : byName.get(name);
	const missing = wanted.filter((name) => !indexOf(name));
	if (missing.length > 0) {
		console.error(list + ": " + missing.length + " of its functions are not in " + symbols +
			" (the first: " + missing[0] + "); the emulators package has changed: run " +
			"`make emulator-profile` and commit the list it writes.");
		process.exit(1);
	}
	// binaryen calls a function of a module without names by its index; the imports, the
	// first indices, stay with the first part, or the rest would have to import them.
	const imported = WebAssembly.Module.imports(new WebAssembly.Module(fs.readFileSync(wasm)))
		.filter((i) => i.kind === "function").length;
	const keep = first + ".keep";
	fs.writeFileSync(keep, [...new Set([...Array(imported).keys(), ...wanted.flatMap(indexOf)])]
		.join("\n") + "\n");
	for (const f of [first, rest])
		fs.rmSync(f, { force: true });
	try {
		execFileSync(process.env.WASM_SPLIT || "wasm-split", ["--all-features", "--keep-funcs=@" + keep, wasm,
			"-o1", first + ".part", "-o2", rest + ".part"], { stdio: "inherit" });
	} finally {
		fs.rmSync(keep, { force: true });
	}
	// The worker lays the rest in through the table the first part exports by this name.
	const exported = WebAssembly.Module.exports(new WebAssembly.Module(fs.readFileSync(first + ".part")));
	if (!exported.some((e) => e.name === "table" && e.kind === "table")) {
		console.error(first + ": wasm-split exported no table named \"table\"; emulator_rest.mjs needs it");
		process.exit(1);
	}
	fs.renameSync(rest + ".part", rest);
	fs.renameSync(first + ".part", first);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url))
	main(process.argv.slice(2));
