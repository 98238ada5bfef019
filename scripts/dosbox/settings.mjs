// SPDX-License-Identifier: GPL-3.0-or-later
// The DOSBox settings and batch lines of every run, native, in WebAssembly or on the page:
// the project's template, dosbox.conf beside this file, with each run's own values, and the
// one way a batch file reports a return code (batch_lines.mjs), for the shell.
//   node settings.mjs conf [--set section.key=value]... [--autoexec FILE]   settings, to stdout
//   node settings.mjs errorlevel TAG [REDIRECT]                 the batch lines, CR LF, to stdout
//   node settings.mjs said TAG FILE       the code those lines wrote to FILE; exit 1 when none
//   node settings.mjs page-bundle DIR     the page's DIR/.jsdos/dosbox.conf and DIR/RUN.BAT
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { errorlevel, pageGoLine, saidErrorlevel, splashRcTag } from "./batch_lines.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const template = fs.readFileSync(path.join(here, "dosbox.conf"), "latin1");

// The template with `values` ({ "section.key": value }) set over it, then `autoexec`, the
// lines DOSBox runs at start.
export function settings(values, autoexec) {
	const left = new Map(Object.entries(values));
	const out = [];
	let section = null;
	// Keys the template's section lacks go after its last line.
	const flush = () => {
		let at = out.length;
		while (at > 0 && out[at - 1].trim() === "")
			at--;
		for (const [k, v] of left)
			if (k.startsWith(section + ".")) {
				out.splice(at++, 0, `${k.slice(section.length + 1)}=${v}`);
				left.delete(k);
			}
	};
	for (const line of template.split("\n")) {
		const head = line.match(/^\[(\w+)\]\s*$/);
		if (head) {
			if (section !== null)
				flush();
			section = head[1];
		} else {
			const kv = line.match(/^(\w+)=/);
			const key = kv && `${section}.${kv[1]}`;
			if (key && left.has(key)) {
				out.push(`${kv[1]}=${left.get(key)}`);
				left.delete(key);
				continue;
			}
		}
		out.push(line);
	}
	if (section !== null)
		flush();
	for (const [k, v] of left) {
		const [s, key] = k.split(".");
		out.push(`[${s}]`, `${key}=${v}`);
	}
	return out.join("\n").replace(/\n*$/, "\n") + "[autoexec]\n" + autoexec.join("\n") + "\n";
}

// The page's bundle: a fixed speed about a 386 (SPLASH.EXE is paced by the retrace, not the
// CPU), every frame drawn (the fades change the picture on each one), and its RUN.BAT.
function pageSettings() {
	return settings({ "cpu.core": "normal", "cpu.cycles": "fixed 3000" },
		["@echo off", "mount c .", "c:", "RUN.BAT"]);
}

// RUN.BAT clears what DOSBox printed and waits for the page's go-ahead key, so the page is
// drawing before SPLASH.EXE starts. Its own lines go to NUL: the page reads them from the
// console's output, and the screen keeps what SPLASH.EXE left. The last PAUSE keeps the
// prompt away until the page stops the emulator.
function pageBatch() {
	return ["@ECHO OFF", "CLS", `ECHO ${pageGoLine} >NUL`, "PAUSE >NUL", "SPLASH.EXE",
		...errorlevel(splashRcTag, " >NUL"), ":HOLD", "PAUSE >NUL", "GOTO HOLD"].join("\r\n") + "\r\n";
}

// Written whole or not at all: a build stopped halfway leaves no bundle file.
function writeWhole(file, text) {
	fs.mkdirSync(path.dirname(file), { recursive: true });
	fs.writeFileSync(file + ".tmp", text, "latin1");
	fs.renameSync(file + ".tmp", file);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
	const [what, ...rest] = process.argv.slice(2);
	if (what === "conf") {
		const values = {};
		let autoexec = [];
		for (let i = 0; i < rest.length; i += 2) {
			if (rest[i] === "--set" && /^\w+\.\w+=/.test(rest[i + 1] ?? "")) {
				const at = rest[i + 1].indexOf("=");
				values[rest[i + 1].slice(0, at)] = rest[i + 1].slice(at + 1);
			} else if (rest[i] === "--autoexec" && rest[i + 1] !== undefined) {
				autoexec = fs.readFileSync(rest[i + 1], "latin1").replace(/\r?\n$/, "").split(/\r?\n/);
			} else {
				console.error(`settings.mjs: unexpected '${rest[i]}'`);
				process.exit(2);
			}
		}
		process.stdout.write(settings(values, autoexec));
	} else if (what === "errorlevel" && (rest.length === 1 || rest.length === 2)) {
		process.stdout.write(errorlevel(rest[0], rest[1]).join("\r\n") + "\r\n");
	} else if (what === "said" && rest.length === 2) {
		const rc = fs.existsSync(rest[1]) ? saidErrorlevel(fs.readFileSync(rest[1], "latin1"), rest[0]) : null;
		if (rc === null)
			process.exit(1);
		console.log(rc);
	} else if (what === "page-bundle" && rest.length === 1) {
		writeWhole(path.join(rest[0], ".jsdos", "dosbox.conf"), pageSettings());
		writeWhole(path.join(rest[0], "RUN.BAT"), pageBatch());
	} else {
		console.error("usage: settings.mjs conf [--set section.key=value]... [--autoexec FILE] | " +
			"errorlevel TAG [REDIRECT] | said TAG FILE | page-bundle DIR");
		process.exit(2);
	}
}
