// SPDX-License-Identifier: GPL-3.0-or-later
// Runs SPLASH.EXE in DOSBox or DOSBox-X compiled to WebAssembly (the npm package
// `emulators`), headless in Node: records one frame-stream record per emulated frame,
// presses the key when asked, and reads back the return codes the batch file reports.
//
//   node run.mjs --build dosbox-x --exe SPLASH.EXE --probe PROBE.COM --frames run.frames
//                [--machine svga_s3] [--cycles "fixed 3000"] [--cputype 386]
//                [--key space|ctrl-c|f1|none] [--when start|fadein|picture]
//                [--args "A B"] [--cpuclass CPUCLASS.COM] [--keyleft KEYLEFT.COM]
//                [--report run.json] [--listen-after MS]
//   node run.mjs --build dosbox-x --exe SPLASH.EXE --frames x.frames --find-clock
//                (prints the addresses that behave as the emulated clock)
//
// The emulator hands out a frame only when a line of it changed, so a frame shown twice
// would arrive once. Each frame is therefore stamped with the emulated millisecond
// clock, read from the emulator's memory, and every frame the emulator drew without
// sending is written again in its place: the file holds every emulated frame.
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import keyTable from "../../web/keys.js";
import { builds, framePeriodMs } from "./builds.mjs";
import { facts } from "./facts.mjs";
import {
	errorlevel, keepErrorlevel, saidErrorlevel, sayKeptErrorlevel, splashRcTag,
} from "../../scripts/dosbox/batch_lines.mjs";
import { settings } from "../../scripts/dosbox/settings.mjs";
import { framesBetween, record, streamFormat } from "./frames.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = path.resolve(here, "../../node_modules");

// The programs a run can carry onto drive C, by the option that names each.
const dosFiles = { exe: "SPLASH.EXE", probe: "PROBE.COM", cpuclass: "CPUCLASS.COM", keyleft: "KEYLEFT.COM" };

// Each --key as the keys pressed together, from the page's key table.
const { codes } = keyTable;
const keyCodes = { "space": [codes.Space], "ctrl-c": [codes.ControlLeft, codes.KeyC], "f1": [codes.F1] };

// Mode 13h and text mode may come at one size, so the fade is found by counting changed
// frames from the batch file's marker: a text line or two and the mode change come first,
// then one changed frame a fade step.
const fadeInKeyAfter = 30;
const pictureAfter = 60;

// Frames recorded after the batch file is done: enough for a mode change DOSBox makes
// 50 ms late to show.
const tailFrames = 8;

const marker = { go: "SPLASH-CASE-GO", done: "SPLASH-CASE-DONE" };

class RunError extends Error {
	constructor(message, notStarted = false) {
		super(message);
		// The emulator never reached its shell: a failure to start, not a verdict.
		this.notStarted = notStarted;
	}
}

function loadEmulators() {
	const require = createRequire(modules + "/");
	require("emulators");
	const emulators = globalThis.emulators;
	emulators.pathPrefix = path.join(modules, "emulators/dist") + "/";
	return emulators;
}

// A file for the emulator: its own ArrayBuffer, since a small Node Buffer is a view into
// a shared pool and the emulator takes the whole pool.
function ownBytes(file) {
	const b = fs.readFileSync(file);
	const out = new Uint8Array(b.length);
	out.set(b);
	return out;
}

// CASE.BAT, the run itself. The probe must look at the screen before anything else writes
// to it, so SPLASH's code is kept in a variable while the probe runs and said after it.
function batch(opt) {
	const lines = ["@ECHO OFF"];
	if (opt.cpuclass)
		lines.push("CPUCLASS.COM", ...errorlevel("CPUCLASS-RC"));
	if (!opt.exe)
		return [...lines, `ECHO ${marker.done}`];
	lines.push(`ECHO ${marker.go}`, `SPLASH.EXE${opt.args ? " " + opt.args : ""}`);
	lines.push(...keepErrorlevel(splashRcTag));
	if (opt.probe)
		lines.push("PROBE.COM", ...errorlevel("PROBE-RC"));
	lines.push(sayKeptErrorlevel(splashRcTag));
	if (opt.keyleft)
		lines.push("KEYLEFT.COM", ...errorlevel("KEYLEFT-RC"));
	lines.push(`ECHO ${marker.done}`);
	return lines;
}

// The project's template with this run's machine, core and speed. CASE.BAT is a file of its
// own: the emulators refuse settings whose autoexec holds a return code's 255 lines.
function dosboxConf(opt) {
	return settings({
		"dosbox.machine": opt.machine, "cpu.core": "normal", "cpu.cycles": opt.cycles,
		...(opt.cputype ? { "cpu.cputype": opt.cputype } : {}),
	}, ["@ECHO OFF", "MOUNT C . >NUL", "C:", "CASE.BAT"]);
}

// A frame record, lossless: RGB565 where asked and every pixel is one, else indexed where
// it has at most 256 colours (a VGA frame always has), a third of the size of RGB.
function encodeFrame(rgb, width, height, rgb565) {
	const n = width * height;
	if (rgb565 && fitsRgb565(rgb, n)) {
		const out = Buffer.alloc(2 * n);
		for (let o = 0, s = 0; o < n; o++, s += 3)
			out.writeUInt16LE(((rgb[s] >> 3) << 11) | ((rgb[s + 1] >> 2) << 5) | (rgb[s + 2] >> 3), 2 * o);
		return record(width, height, streamFormat.rgb565, [out]);
	}
	const index = new Uint8Array(n);
	const palette = new Map();
	for (let o = 0, s = 0; o < n; o++, s += 3) {
		const c = (rgb[s] << 16) | (rgb[s + 1] << 8) | rgb[s + 2];
		let i = palette.get(c);
		if (i === undefined) {
			if (palette.size === facts.dacEntries)
				return record(width, height, streamFormat.rgb888, [rgb.subarray(0, 3 * n)]);
			i = palette.size;
			palette.set(c, i);
		}
		index[o] = i;
	}
	const pal = Buffer.alloc(facts.dacBytes);
	for (const [c, i] of palette) {
		pal[3 * i] = c >> 16;
		pal[3 * i + 1] = (c >> 8) & 0xff;
		pal[3 * i + 2] = c & 0xff;
	}
	return record(width, height, streamFormat.indexed8, [index, pal]);
}

function fitsRgb565(rgb, n) {
	for (let s = 0; s < 3 * n; s += 3)
		if ((rgb[s] & 7) || (rgb[s + 1] & 3) || (rgb[s + 2] & 7))
			return false;
	return true;
}

// Looks for the emulated millisecond clock: a 32-bit word of the emulator's memory that
// grows by one frame period, in whole ms, from each changed frame of the fade in to the next.
function clockFinder(module) {
	let before = null, at = null;
	const oneFrame = (d) => d === Math.floor(framePeriodMs) || d === Math.ceil(framePeriodMs);
	return {
		frame(sent) {
			if (sent < 10 || sent > 50)
				return;
			const now = new Uint32Array(module.HEAPU8.buffer);
			if (at) {
				at = at.filter((i) => oneFrame((now[i] - before[i]) >>> 0));
				for (const i of at)
					before[i] = now[i];
			} else if (before) {
				at = [];
				for (let i = 0; i < now.length; i++)
					if (oneFrame((now[i] - before[i]) >>> 0))
						at.push(i);
				before = now.slice();
			} else {
				before = now.slice();
			}
		},
		candidates: () => (at ?? []).map((i) => "0x" + (4 * i).toString(16)),
	};
}

// The package's direct (same thread) transport, written out here to keep a handle on the
// emulator's module and so its memory. The package hands out its interface a timer after
// the emulator's server is ready, the emulator runs on meanwhile, and frames nobody listens
// for are dropped: on a loaded host that has been the blackout and the black before the fade
// in. So the screen and the console are followed here from the first message, each event
// stamped with the emulated clock when it was posted, and held until `listen`.
async function startEmulator(emulators, build, init) {
	const wasmModules = await emulators.wasmModules();
	const wasm = await wasmModules[builds[build].factory]();
	const module = {};
	const clock = () => new DataView(module.HEAPU8.buffer).getUint32(builds[build].clock, true);
	let handler = null;
	const early = [];
	const display = { w: 0, h: 0, rgb: null };
	let listener = null;
	const held = [];
	const tell = (event) => (listener ? listener(event) : held.push(event));
	const follow = (name, props) => {
		if (name === "ws-frame-set-size" && (props.width !== display.w || props.height !== display.h)) {
			Object.assign(display, { w: props.width, h: props.height });
			display.rgb = new Uint8Array(3 * display.w * display.h);
			tell({ kind: "size", tick: clock() });
		} else if (name === "ws-update-lines" && display.rgb) {
			for (const line of props.lines)
				display.rgb.set(line.heapu8, 3 * line.start * display.w);
			// A held frame is a copy: the display is drawn on in place.
			const rgb = listener ? display.rgb : display.rgb.slice();
			tell({ kind: "frame", tick: clock(), rgb, w: display.w, h: display.h });
		} else if (name === "ws-stdout") {
			tell({ kind: "stdout", tick: clock(), text: props.message });
		}
	};
	module.postMessage = (name, props) => {
		follow(name, props);
		return handler ? handler(name, props) : early.push([name, props]);
	};
	const transport = {
		sessionId: `splash-${process.pid}-${Date.now()}`,
		sendMessageToServer: (name, props) => module.messageHandler({ data: { name, props } }),
		initMessageHandler: (h) => {
			handler = h;
			for (const [name, props] of early.splice(0))
				h(name, props);
		},
		net: null,
	};
	await wasm.instantiate(module);
	module.callMain([transport.sessionId]);
	const ci = await emulators.backend(init, transport);
	const listen = (fn) => {
		for (const event of held.splice(0))
			fn(event);
		listener = fn;
	};
	return { ci, module, clock, listen };
}

// "device_CON::Write < DOS_Device::Write < ..." for a trap's stack, from the names the
// package ships beside each build's wasm.
function wasmFunctions(build, stack) {
	let names = new Map();
	try {
		const file = path.join(modules, "emulators/dist", `w${build}.js.symbols`);
		for (const line of fs.readFileSync(file, "latin1").split("\n")) {
			const colon = line.indexOf(":");
			names.set(line.slice(0, colon), line.slice(colon + 1));
		}
	} catch {
		names = new Map();
	}
	const at = [...String(stack).matchAll(/wasm-function\[(\d+)\]/g)].slice(0, 6);
	return at.map(([, n]) => names.get(n) || `wasm function ${n}`).join(" < ") || "the emulator";
}

export async function recordSplash(opt) {
	const emulators = loadEmulators();
	const files = [];
	for (const [option, name] of Object.entries(dosFiles))
		if (opt[option])
			files.push({ path: name, contents: ownBytes(opt[option]) });
	const caseBat = Buffer.from(batch(opt).join("\r\n") + "\r\n", "latin1");
	files.push({ path: "CASE.BAT", contents: new Uint8Array(caseBat) });
	const conf = { dosboxConf: dosboxConf(opt), jsdosConf: { version: emulators.version } };
	let ci, module, clock, listen;
	try {
		({ ci, module, clock, listen } = await startEmulator(emulators, opt.build, [conf, ...files]));
	} catch (e) {
		throw new RunError(`${opt.build} did not start: ${e.message}`, true);
	}
	// A loaded host's late turn, made on purpose: the emulator runs on meanwhile.
	if (opt.listenAfter)
		await new Promise((r) => setTimeout(r, opt.listenAfter));
	const clockAt = builds[opt.build].clock;
	const rgb565 = builds[opt.build].rgb565.includes(opt.machine);

	const out = opt.frames ? fs.openSync(opt.frames + ".part", "w") : null;
	const report = {
		build: opt.build, machine: opt.machine, cycles: opt.cycles, cputype: opt.cputype || null,
		key: opt.key, when: opt.when, args: opt.args || "",
		frames: 0, sent: 0, filled: 0, sizes: [], keyFrame: -1, keyTick: null,
		splashRc: null, probeRc: null, cpuclassRc: null, keyLeft: null, text: "", periodMs: null,
	};
	let size = { w: 0, h: 0 };
	let screen = null;
	let recording = false, finished = false;
	let last = null; // the last frame written: its record and its emulated time
	let lastChangeTick = 0;
	const ticks = []; // emulated time of every frame written
	const steps = [];
	let keySent = false;
	let doneTick = null;

	const write = (record, tick) => {
		fs.writeSync(out, record);
		ticks.push(tick);
		report.frames++;
		const size = `${record.readUInt32LE(4)}x${record.readUInt32LE(8)}`;
		if (!report.sizes.includes(size))
			report.sizes.push(size);
	};
	const finder = opt.findClock ? clockFinder(module) : null;
	const sendKey = () => {
		if (keySent || opt.key === "none")
			return;
		keySent = true;
		report.keyTick = clock();
		ci.simulateKeyPress(...keyCodes[opt.key]);
	};

	const done = new Promise((resolve, reject) => {
		const fail = (msg) => {
			finished = true;
			reject(new RunError(msg, report.text === ""));
		};
		const timer = setTimeout(() => fail(`timed out after ${opt.timeout} s: ` +
			`${report.frames} frames, stdout ends ${JSON.stringify(report.text.slice(-160))}`),
			opt.timeout * 1000);
		// A trap inside the emulator (a wasm "unreachable") comes from its own loop, not
		// from a call of ours: the run ends as a crash, named where it happened, with the
		// text the DOS side had shown so far.
		process.once("uncaughtException", (e) => {
			clearTimeout(timer);
			fail(`${opt.build} crashed: ${e.message} in ${wasmFunctions(opt.build, e.stack)}; ` +
			     `stdout ends ${JSON.stringify(report.text.slice(-200))}`);
		});

		const onFrame = ({ rgb, w, h, tick }) => {
			screen = rgb;
			size = { w, h };
			if (!recording || finished || !out)
				return;
			if (finder)
				finder.frame(report.sent);
			const record = encodeFrame(rgb, size.w, size.h, rgb565);
			if (last) {
				const { n, whole } = framesBetween(last.tick, tick);
				// The first frame's time is the batch file's marker, not a frame's end, and
				// a mode change restarts the frame timing.
				const sameMode = last.sent && record.compare(last.record, 4, 12, 4, 12) === 0;
				if (!finder && sameMode && !whole) {
					clearTimeout(timer);
					fail(`frame ${report.frames} came ${tick - last.tick} emulated ms after ` +
					     "the one before, no whole number of frames: the emulator's clock " +
					     `is not at ${clockAt.toString(16)} (run with --find-clock)`);
					return;
				}
				// The frames the emulator drew unchanged and did not send.
				for (let i = 1; i < n; i++) {
					write(last.record, last.tick + i * framePeriodMs);
					report.filled++;
				}
				if (n === 1 && last.sent)
					steps.push(tick - last.tick);
			}
			write(record, tick);
			report.sent++;
			last = { record, tick, sent: true };
			lastChangeTick = tick;
			if (opt.when === "fadein" && report.sent === fadeInKeyAfter)
				setImmediate(sendKey);
		};
		ci.events().onMessage((type, message) => {
			if (!finished && type === "error" && String(message).startsWith("[panic]")) {
				clearTimeout(timer);
				fail(`${opt.build} crashed: ${message}`);
			}
		});
		const onStdout = ({ text, tick }) => {
			if (finished)
				return;
			report.text += text;
			if (!recording && report.text.includes(marker.go)) {
				// From here on every frame counts; the screen as it stands is the first,
				// if the emulator has drawn one at its size yet.
				recording = true;
				lastChangeTick = tick;
				if (screen) {
					last = { record: encodeFrame(screen, size.w, size.h, rgb565), tick: lastChangeTick, sent: false };
					write(last.record, last.tick);
				}
				if (opt.when === "start")
					setImmediate(sendKey);
			}
			if (doneTick === null && report.text.includes(marker.done))
				doneTick = tick;
		};
		const onSize = () => {
			screen = null;
		};
		listen((event) => ({ frame: onFrame, stdout: onStdout, size: onSize })[event.kind](event));
		const poll = setInterval(() => {
			if (finished) {
				clearInterval(poll);
				return;
			}
			const now = clock();
			// The picture holds until a key, so a quarter second of emulated time
			// without a change after the fade in is the picture standing.
			if (opt.when === "picture" && report.sent >= pictureAfter && now - lastChangeTick > 250)
				sendKey();
			// The batch is done; a few frames more show the screen it left.
			if (doneTick !== null && now > doneTick + tailFrames * framePeriodMs) {
				while (last && last.tick + framePeriodMs <= now) {
					last = { ...last, tick: last.tick + framePeriodMs, sent: false };
					write(last.record, last.tick);
					report.filled++;
				}
				finished = true;
				clearInterval(poll);
				clearTimeout(timer);
				resolve();
			}
		}, 10);
	});

	try {
		await done;
		if (opt.findClock)
			report.cpu = (await ci.asyncifyStats()).cpuMetrics;
	} finally {
		if (out)
			fs.closeSync(out);
		await Promise.race([ci.exit(), new Promise((r) => setTimeout(r, 2000))]);
	}
	if (out)
		fs.renameSync(opt.frames + ".part", opt.frames);
	if (finder)
		report.clockCandidates = finder.candidates();

	const highest = (tag) => saidErrorlevel(report.text, tag);
	const rc = highest(splashRcTag);
	report.splashRc = rc === null ? null : String(rc);
	if (opt.probe)
		report.probeRc = highest("PROBE-RC");
	if (opt.cpuclass)
		report.cpuclassRc = highest("CPUCLASS-RC");
	if (opt.keyleft)
		report.keyLeft = highest("KEYLEFT-RC");
	// A frame's time is when it was drawn to the end. The first frame after the key is the
	// one after the frame being drawn when the key came.
	if (report.keyTick !== null)
		report.keyFrame = ticks.findIndex((t) => t >= report.keyTick) + 1;
	if (steps.length)
		report.periodMs = +(steps.reduce((a, b) => a + b, 0) / steps.length).toFixed(3);
	report.text = report.text.replace(/\x1b\[[0-9;]*m/g, "");
	return report;
}

const usage = "run.mjs --build dosbox|dosbox-x --exe SPLASH.EXE --frames FILE " +
	"[--probe PROBE.COM] [--cpuclass CPUCLASS.COM] [--keyleft KEYLEFT.COM] [--machine M] [--cycles C] [--cputype T] " +
	"[--key space|ctrl-c|f1|none] [--when start|fadein|picture] [--args TEXT] " +
	"[--report FILE] [--timeout S] [--listen-after MS] [--find-clock]";

export function parseOptions(argv) {
	const { values } = parseArgs({
		args: argv,
		options: {
			build: { type: "string" }, exe: { type: "string" }, probe: { type: "string" },
			cpuclass: { type: "string" }, keyleft: { type: "string" },
			frames: { type: "string" }, report: { type: "string" },
			machine: { type: "string", default: "svga_s3" },
			cycles: { type: "string", default: "fixed 3000" },
			cputype: { type: "string" }, key: { type: "string", default: "space" },
			when: { type: "string", default: "picture" }, args: { type: "string", default: "" },
			timeout: { type: "string", default: "40" },
			"listen-after": { type: "string", default: "0" },
			"find-clock": { type: "boolean", default: false },
		},
		strict: true,
	});
	const opt = { ...values, timeout: Number(values.timeout), findClock: values["find-clock"],
		listenAfter: Number(values["listen-after"]) };
	const need = (ok, what) => {
		if (!ok)
			throw new RunError(what);
	};
	need(opt.build in builds, `--build: ${opt.build ?? "missing"}: one of ${Object.keys(builds).join(", ")}`);
	need(opt.frames || !opt.exe, "--frames: missing");
	for (const f of Object.keys(dosFiles))
		need(opt[f] === undefined || fs.existsSync(opt[f]),
		     `--${f}: ${opt[f] ?? "missing"}: no such file`);
	need(opt.key in keyCodes || opt.key === "none", `--key: ${opt.key}: one of space, ctrl-c, f1, none`);
	need(["start", "fadein", "picture"].includes(opt.when), `--when: ${opt.when}: one of start, fadein, picture`);
	need(opt.timeout > 0, `--timeout: ${values.timeout}: not a number of seconds`);
	need(opt.listenAfter >= 0, `--listen-after: ${values["listen-after"]}: not a number of ms`);
	need(/^[\x20-\x7e]*$/.test(opt.args) && !/[<>|%]/.test(opt.args),
	     "--args: printable characters only, no < > | %");
	return opt;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
	let opt;
	try {
		opt = parseOptions(process.argv.slice(2));
	} catch (e) {
		console.error(`run.mjs: ${e.message} (${usage})`);
		process.exit(2);
	}
	try {
		const report = await recordSplash(opt);
		const json = JSON.stringify(report, null, 1) + "\n";
		if (opt.report)
			fs.writeFileSync(opt.report, json);
		else
			process.stdout.write(json);
		process.exit(0);
	} catch (e) {
		console.error(`run.mjs: ${e instanceof RunError ? e.message : e.stack}`);
		process.exit(1);
	}
}
