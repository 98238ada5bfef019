// SPDX-License-Identifier: GPL-3.0-or-later
// The page of `make web` in headless Chromium: every frame the page draws is read
// back from its canvas, the frames the emulator drew unchanged (and so never sent) are
// put back from its emulated clock, and the whole is judged. The page is run once for
// each way of ending the splash in a table (keys, a tap), each run must show and announce
// return code 0; after the end the canvas must stay blank whatever is typed, the browser
// must go idle, and browser shortcuts are never cancelled. A start whose download fails
// or arrives damaged must say so and start over from its button. Full screen shows the screen
// at 4:3 and takes keys; the fade recorded is a video the browser decodes. No console error
// and no request but to the local server.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const util = require("util");

const root = path.resolve(__dirname, "../..");
const puppeteer = require(path.join(root, "node_modules/puppeteer-core"));
const { createServer } = require(path.join(root, "web/serve.js"));
const { TestFailure, fail, listen, startChromium, sleep, VIEWPORT, withoutServiceWorker } =
	require("./browser.js");

// The headers' facts (../wasm/facts.mjs), loaded in main().
let facts;
// How long the picture is left up before the key; the fades take about a second each.
const HOLD_MS = 500;
const STEP_TIMEOUT_MS = 30000;
// The emulator sends a frame only when a line of it changed. Its emulated millisecond
// clock (the PIC's tick count, a static word in the pinned wdosbox.wasm's memory, as the
// WebAssembly tests read it) stamps each frame the worker sends, so the frames it drew
// unchanged can be put back: the stream then holds every emulated frame. Both figures
// come from ../wasm/builds.mjs in main(), as do the frame-stream helpers.
let CLOCK_AT;
let FRAME_MS;
let frameStream;
// A frame's stamp is when it was sent, a little after the retrace that ends it, and the
// clock counts whole milliseconds: a key stamped within 2 ms before a frame's stamp may
// have come before or after that retrace. Such a key counts from the next frame; the
// profile's one frame of key latency then covers both.
const KEY_MARGIN_MS = 2;

// The full picture as the page should show it: 6-bit components widened to 8 bits.
function expectedPicture(blockFile) {
	const block = fs.readFileSync(blockFile);
	if (block.length !== facts.pictureBlockBytes)
		fail(blockFile + ": " + block.length + " bytes, a picture block has " + facts.pictureBlockBytes);
	const pixels = facts.screenPixels, palette = facts.picturePaletteOffset;
	const rgb = Buffer.alloc(pixels * 3);
	for (let i = 0; i < pixels; i++)
		for (let c = 0; c < 3; c++) {
			const v = block[palette + block[i] * 3 + c] & facts.dacMax;
			rgb[i * 3 + c] = facts.dacTo8bit[v];
		}
	return rgb;
}

// Runs in the page before its own scripts: every putImageData onto a canvas is
// followed by a read-back of the whole canvas, kept in order.
function hookFrames(expectedBase64, width, height, workerHook, clockAt) {
	const expected = Uint8Array.from(atob(expectedBase64), (c) => c.charCodeAt(0));
	const record = { frames: [], fullAt: -1, keyAt: -1 };
	window.__splashRecord = record;

	// Either widening of 6 to 8 bits, (v << 2) | (v >> 4) or v << 2, is the picture.
	function isFullPicture(image) {
		if (image.width !== width || image.height !== height)
			return false;
		const d = image.data;
		for (let i = 0, o = 0; i < expected.length; i += 3, o += 4)
			for (let c = 0; c < 3; c++)
				if (Math.abs(d[o + c] - expected[i + c]) > 3)
					return false;
		return true;
	}

	const put = CanvasRenderingContext2D.prototype.putImageData;
	CanvasRenderingContext2D.prototype.putImageData = function (...args) {
		const result = put.apply(this, args);
		const image = this.getImageData(0, 0, this.canvas.width, this.canvas.height);
		record.frames.push(image);
		if (record.fullAt < 0 && isFullPicture(image))
			record.fullAt = record.frames.length - 1;
		return result;
	};

	// The emulated clock of each frame, as the emulator's worker stamps its messages
	// (hookWorker): kept here, since the page ends the worker with the run. The hook runs
	// in the worker before the page's script does, so it sees every message from the first;
	// hooked from outside once the worker is up, a loaded host let it start unwatched.
	record.workers = [];
	const PageWorker = window.Worker;
	window.Worker = class extends PageWorker {
		constructor(url, options) {
			// The emulator's is a classic worker; a module worker (the maker's) is left be.
			const classic = !options || options.type !== "module";
			const script = "(" + workerHook + ")(" + clockAt + ");\nimportScripts(" +
				JSON.stringify(new URL(url, location.href).href) + ");\n";
			super(classic ? URL.createObjectURL(new Blob([script], { type: "text/javascript" })) : url,
				options);
			if (!classic)
				return;
			const stamps = { ready: false, ticks: [], keys: [], pauses: [] };
			record.workers.push(stamps);
			this.splashStamps = stamps;
			this.addEventListener("message", function (e) {
				const m = e.data;
				if (m && m.splashReady)
					stamps.ready = true;
				if (m && m.splashTick !== undefined) {
					stamps.ticks.push(m.splashTick);
					stamps.keys = m.splashKeys;
				}
			});
		}

		// The page's pauses and resumptions of the emulator, in order.
		postMessage(message, transfer) {
			if (this.splashStamps && message && (message.name === "wc-pause" || message.name === "wc-resume"))
				this.splashStamps.pauses.push(message.name);
			return transfer === undefined ? super.postMessage(message) : super.postMessage(message, transfer);
		}
	};

	// Every text the panel on the screen shows, in order: the loading progress among them.
	record.messages = [];
	document.addEventListener("DOMContentLoaded", function () {
		const message = document.getElementById("message");
		new MutationObserver(() => record.messages.push(message.textContent))
			.observe(message, { childList: true, characterData: true, subtree: true });
	});

	// Seen before the page's own handlers: that the page got the key or the tap.
	function input(e) {
		if (record.keyAt < 0 && (e.type === "keydown" || e.target.id === "canvas"))
			record.keyAt = record.frames.length;
	}
	window.addEventListener("keydown", input, true);
	window.addEventListener("pointerdown", input, true);
}

// Runs in the emulator's worker before its script: stamps each frame leaving the worker with
// the emulated clock and the clock of every key press that has reached it.
function hookWorker(clockAt) {
	const record = { keys: [] };
	self.__splashTicks = record;
	const clock = () => new DataView(self.Module.HEAPU8.buffer).getUint32(clockAt, true);
	const post = self.postMessage.bind(self);
	self.postMessage = function (message, transfer) {
		if (message && message.name === "ws-server-ready")
			message.splashReady = true;
		if (message && message.name === "ws-update-lines") {
			message.splashTick = clock();
			message.splashKeys = record.keys;
		}
		return post(message, transfer);
	};
	self.addEventListener("message", function (e) {
		const m = e.data;
		if (m && m.name === "wc-add-key" && m.props.pressed)
			record.keys.push(clock());
	});
}

function frameBase64(index) {
	const data = window.__splashRecord.frames[index].data;
	let s = "";
	for (let i = 0; i < data.length; i += 0x8000)
		s += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
	return btoa(s);
}

// Writes the run's frames with the unchanged ones put back; says where the key falls.
async function saveFrames(page, file) {
	const count = await page.evaluate(() => window.__splashRecord.frames.length);
	const stamps = await page.evaluate(() => window.__splashRecord.workers.at(-1));
	if (!stamps || !stamps.ready)
		fail("the emulator's worker never said it was ready");
	// Frames sent before the page listened were never drawn: the drawn ones are the last.
	if (stamps.ticks.length < count)
		fail(count + " frames drawn but " + stamps.ticks.length + " sent");
	const ticks = stamps.ticks.slice(stamps.ticks.length - count);
	const keyTick = stamps.keys.length ? stamps.keys[stamps.keys.length - 1] : -1;
	fs.writeFileSync(file.replace(/\.bin$/, "-clock.json"), JSON.stringify(stamps) + "\n");

	const out = fs.openSync(file, "w");
	let written = 0, filled = 0, keyAt = -1, last = null;
	const sizes = new Map();
	function put(record, tick) {
		if (keyAt < 0 && keyTick >= 0 && tick > keyTick + KEY_MARGIN_MS)
			keyAt = written;
		fs.writeSync(out, record);
		written++;
	}
	for (let i = 0; i < count; i++) {
		const [width, height] = await page.evaluate(
			(i) => [window.__splashRecord.frames[i].width, window.__splashRecord.frames[i].height], i);
		const record = frameStream.record(width, height, frameStream.streamFormat.rgba8888,
			[Buffer.from(await page.evaluate(frameBase64, i), "base64")]);
		const tick = ticks[i];
		if (last) {
			const { n, whole } = frameStream.framesBetween(last.tick, tick);
			// A mode change restarts the frame timing.
			const sameMode = last.record.compare(record, 4, 12, 4, 12) === 0;
			if (sameMode && !whole)
				fail("frame " + i + " came " + (tick - last.tick) + " emulated ms after the one " +
				     "before, no whole number of frames: is the clock at 0x" +
				     CLOCK_AT.toString(16) + " in this emulator build?");
			for (let k = 1; k < n; k++) {
				put(last.record, last.tick + k * FRAME_MS);
				filled++;
			}
		}
		put(record, tick);
		last = { record, tick };
		const size = width + "x" + height;
		sizes.set(size, (sizes.get(size) || 0) + 1);
	}
	fs.closeSync(out);
	return {
		count, filled, keyAt,
		sizes: Array.from(sizes, ([s, n]) => n + " at " + s).join(", "),
	};
}

function judge(options, run, frames, keyAt) {
	const evidence = path.join(options.out, run + "-evidence");
	fs.rmSync(evidence, { recursive: true, force: true });
	const args = ["--picture", options.picture, "--profile", "browser",
		"--key-frame", String(keyAt), "--evidence", evidence, frames];
	const judged = childProcess.spawnSync(options.judge, args, { encoding: "utf8" });
	if (judged.error)
		fail("splash-judge did not start: " + judged.error.message);
	const said = (judged.stdout + judged.stderr).trim();
	if (judged.status !== 0)
		fail(run + ": splash-judge (exit " + judged.status + "): " + said + " (frames: " + frames +
			", evidence: " + evidence + ")");
	return said;
}

// How each run ends, one run a row, each judged: Space (and the screenshot), a tap,
// numpad keys (a digit with NumLock off and on, an operator, Enter), and the 102nd key,
// which the key table lacks.
const END_INPUTS = [
	{ run: "key", key: { code: "Space", key: " ", keyCode: 32, text: " " }, screenshot: true, rest: true },
	{ run: "tap", tap: true, offline: true },
	{ run: "numpad7_numlock_off", key: { code: "Numpad7", key: "Home", keyCode: 36, location: 3 } },
	{ run: "numpad5_numlock_on", key: { code: "Numpad5", key: "5", keyCode: 101, text: "5", location: 3 },
	  hidden: true },
	{ run: "numpad_add", key: { code: "NumpadAdd", key: "+", keyCode: 107, text: "+", location: 3 } },
	{ run: "numpad_enter", key: { code: "NumpadEnter", key: "Enter", keyCode: 13, text: "\r", location: 3 } },
	{ run: "intl_backslash", key: { code: "IntlBackslash", key: "<", keyCode: 226, text: "<" } },
];

// The browser's own keys, while the splash runs and after: none may be cancelled, and none
// may reach DOS. Tab is also a DOS key while the splash runs, so it is tried after the end.
const BROWSER_KEYS = [
	{ code: "KeyR", key: "r", ctrlKey: true }, { code: "F5", key: "F5" },
	{ code: "Equal", key: "=", ctrlKey: true }, { code: "Minus", key: "-", ctrlKey: true },
	{ code: "Digit0", key: "0", ctrlKey: true }, { code: "F11", key: "F11" },
	{ code: "F12", key: "F12" }, { code: "KeyI", key: "I", ctrlKey: true, shiftKey: true },
	{ code: "ArrowLeft", key: "ArrowLeft", altKey: true }, { code: "KeyL", key: "l", metaKey: true },
];
const AFTER_END_KEYS = [{ code: "Tab", key: "Tab" }, { code: "Tab", key: "Tab", shiftKey: true },
	{ code: "KeyW", key: "w" }, { code: "Numpad5", key: "5" }];

// A tab out of sight pauses the emulator: its worker may then use this share of a core
// (it still wakes to look for the word to go on).
const HIDDEN_MS = 5000;
const HIDDEN_CORE_SHARE = 0.1;

// Once the picture has stood for a fade in's length, the page pauses the emulator until the
// key: the browser's processes may then use this share of a core.
const RESTING_MS = 5000;
const RESTING_CORE_SHARE = 0.1;

// Typed after the end: none may reach the screen.
const TYPED_AFTER_END = "wertyuiop 0123";
// The browser's processes over this long after the end may use this share of one core.
const IDLE_MS = 10000;
const IDLE_CORE_SHARE = 0.02;

// Dispatched in the page: the ones its handlers cancelled.
function cancelledKeys(keys) {
	return keys.filter((k) => !window.dispatchEvent(new KeyboardEvent("keydown",
		{ ...k, bubbles: true, cancelable: true }))).map((k) => JSON.stringify(k));
}

async function pressKey(page, key) {
	const cdp = await page.createCDPSession();
	const common = { code: key.code, key: key.key, windowsVirtualKeyCode: key.keyCode,
		location: key.location || 0 };
	await cdp.send("Input.dispatchKeyEvent", { type: key.text ? "keyDown" : "rawKeyDown",
		text: key.text, ...common });
	await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...common });
	await cdp.detach();
}

async function keysReachingWorker(worker) {
	return (await worker.evaluate(() => self.__splashTicks.keys.length));
}

// CPU time (clock ticks) of each process under pid, from /proc.
function processTicks(pid) {
	const stats = new Map();
	for (const dir of fs.readdirSync("/proc")) {
		if (!/^\d+$/.test(dir))
			continue;
		try {
			const stat = fs.readFileSync("/proc/" + dir + "/stat", "utf8");
			const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
			stats.set(Number(dir), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
		} catch (e) {
			// the process has gone
		}
	}
	const tree = new Set([pid]);
	for (let grew = true; grew;) {
		grew = false;
		for (const [p, stat] of stats)
			if (!tree.has(p) && tree.has(stat.ppid)) {
				tree.add(p);
				grew = true;
			}
	}
	return new Map([...tree].filter((p) => stats.has(p)).map((p) => [p, stats.get(p).ticks]));
}

async function idleShare(browserPid, forMs) {
	const hz = Number(childProcess.execSync("getconf CLK_TCK", { encoding: "utf8" })) || 100;
	const before = processTicks(browserPid);
	const t0 = Date.now();
	await sleep(forMs);
	const after = processTicks(browserPid);
	const ms = Date.now() - t0;
	let ticks = 0;
	for (const [p, t] of after)
		ticks += t - (before.get(p) || 0);
	return (ticks / hz * 1000) / ms;
}

// One run from the page's start or its button to its return code.
async function playOnce(page, options, row, lastWorker, browserPid) {
	const run = row.run;
	const t0 = Date.now();
	await page.waitForFunction(() => window.__splashRecord.fullAt >= 0,
		{ timeout: STEP_TIMEOUT_MS, polling: 50 }).catch(() => {
		fail(run + ": the full picture was never drawn");
	});
	const upAfter = Date.now() - t0;
	await sleep(HOLD_MS);
	if (row.screenshot)
		await page.screenshot({ path: path.join(options.out, "page.png") });
	if (row.shortcuts) {
		const keysBefore = await keysReachingWorker(lastWorker());
		const cancelled = await page.evaluate(cancelledKeys, BROWSER_KEYS);
		if (cancelled.length > 0)
			fail(run + ": the page cancelled the browser's keys " + cancelled.join(", "));
		await sleep(HOLD_MS);
		if ((await keysReachingWorker(lastWorker())) !== keysBefore)
			fail(run + ": a browser shortcut reached DOS");
	}
	if (row.rest) {
		const resting = () => window.__splashRecord.workers.at(-1).pauses.at(-1) === "wc-pause";
		await page.waitForFunction(resting, { timeout: STEP_TIMEOUT_MS, polling: 50 }).catch(() => {
			fail(run + ": the emulator was never paused while the picture waited");
		});
		const share = await idleShare(browserPid, RESTING_MS);
		if (!(await page.evaluate(resting)))
			fail(run + ": the emulator went on while the picture waited, with no key");
		console.log(run + ": at rest, the browser's processes used " + (100 * share).toFixed(2) +
			" % of a core over " + RESTING_MS / 1000 + " s while the picture waited");
		if (share > RESTING_CORE_SHARE)
			fail(run + ": while the picture waited the browser used " + (100 * share).toFixed(1) +
			     " % of a core, over " + 100 * RESTING_CORE_SHARE + " %");
	}
	if (row.hidden) {
		// As the browser tells a page its tab is out of sight, and then back.
		const seen = (hidden) => page.evaluate((hidden) => {
			if (hidden)
				Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
			else
				delete document.hidden;
			document.dispatchEvent(new Event("visibilitychange"));
		}, hidden);
		await seen(true);
		await sleep(HOLD_MS);
		const share = await idleShare(browserPid, HIDDEN_MS);
		await seen(false);
		console.log(run + ": hidden, the browser's processes used " + (100 * share).toFixed(2) +
			" % of a core over " + HIDDEN_MS / 1000 + " s");
		if (share > HIDDEN_CORE_SHARE)
			fail(run + ": in a hidden tab the browser used " + (100 * share).toFixed(1) +
			     " % of a core, over " + 100 * HIDDEN_CORE_SHARE + " %");
	}
	if (row.tap)
		await page.click("#canvas");
	else
		await pressKey(page, row.key);
	await page.waitForSelector("#again:not([hidden])", { timeout: STEP_TIMEOUT_MS }).catch(() => {
		fail(run + ": the page never showed that the program ended");
	});
	const shown = await page.$eval("#message", (e) => e.textContent.trim());
	if (shown !== "Return code 0")
		fail(run + ": the page shows \"" + shown + "\", not \"Return code 0\"");
	// Announced: the live region says it, and it is not hidden.
	const announced = await page.evaluate(() => {
		const live = document.querySelector("[role=status], [aria-live]");
		return live && live.checkVisibility() ? live.textContent.trim() : "";
	});
	if (!/return code 0\b/.test(announced))
		fail(run + ": the live region says \"" + announced + "\", not the return code");
	if ((await page.evaluate(() => window.__splashRecord.keyAt)) < 0)
		fail(run + ": the page never saw the key");
	const frames = path.join(options.out, run + "-frames.bin");
	const saved = await saveFrames(page, frames);
	if (saved.keyAt < 0)
		fail(run + ": no frame came after the key reached the emulator");
	const verdict = judge(options, run, frames, saved.keyAt);
	console.log(run + ": picture up after " + upAfter + " ms; " + saved.count + " frames drawn (" +
		saved.sizes + ") and " + saved.filled + " unchanged put back, key before frame " +
		saved.keyAt + "; " + verdict);
}

// After the end: the canvas out of the tab order and blank whatever is typed, no frame
// drawn, the browser's keys left alone, the browser idle.
async function checkEnded(page, browserPid) {
	const state = await page.evaluate(() => ({
		tabIndex: document.getElementById("canvas").tabIndex,
		focused: document.activeElement.id,
		frames: window.__splashRecord.frames.length,
	}));
	if (state.tabIndex !== -1)
		fail("after the end the canvas is still in the tab order (tabIndex " + state.tabIndex + ")");
	if (state.focused !== "again")
		fail("after the end the focus is on \"" + state.focused + "\", not the button");
	const cancelled = await page.evaluate(cancelledKeys, [...BROWSER_KEYS, ...AFTER_END_KEYS]);
	if (cancelled.length > 0)
		fail("after the end the page cancelled " + cancelled.join(", "));
	await page.focus("#canvas");
	await page.keyboard.type(TYPED_AFTER_END);
	await pressKey(page, { code: "NumpadEnter", key: "Enter", keyCode: 13, text: "\r", location: 3 });
	await sleep(HOLD_MS);
	// Focused from the keyboard, the screen shows where the keys go.
	const ring = await page.$eval("#canvas", (c) => c.matches(":focus-visible") &&
		getComputedStyle(c).outlineStyle !== "none" && parseFloat(getComputedStyle(c).outlineWidth) > 0);
	if (!ring)
		fail("the screen, focused, shows no focus ring");
	const after = await page.evaluate(() => {
		const c = document.getElementById("canvas");
		const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
		let lit = 0;
		for (let i = 0; i < d.length; i += 4)
			if (d[i] || d[i + 1] || d[i + 2])
				lit++;
		return { lit, width: c.width, height: c.height, frames: window.__splashRecord.frames.length };
	});
	if (after.frames !== state.frames)
		fail("after the end " + (after.frames - state.frames) + " frames were drawn");
	if (after.lit > 0 || after.width === facts.screenWidth)
		fail("after the end and keys typed the canvas shows " + after.lit + " lit pixels at " +
		     after.width + "x" + after.height + ", not the blank text screen");
	const share = await idleShare(browserPid, IDLE_MS);
	console.log("ended: canvas blank at " + after.width + "x" + after.height + " after typing; " +
		"browser processes used " + (100 * share).toFixed(2) + " % of a core over " + IDLE_MS / 1000 + " s");
	if (share > IDLE_CORE_SHARE)
		fail("after the end the browser used " + (100 * share).toFixed(1) + " % of a core, over " +
		     100 * IDLE_CORE_SHARE + " %");
}

const SLOW_LINK_BYTES_PER_S = 1500000;

// The first load showed percent and bytes, rising to 100.
async function checkProgress(page) {
	const messages = await page.evaluate(() => window.__splashRecord.messages);
	const shown = messages.map((m) => /^Loading the emulator: (\d+) % \(\d+\.\d\d of (\d+\.\d\d) MB\)$/.exec(m))
		.filter((m) => m).map((m) => Number(m[1]));
	const rising = shown.every((p, i) => i === 0 || p >= shown[i - 1]);
	if (shown.length < 2 || !rising || shown[shown.length - 1] < 90)
		fail("the loading progress shown was " + JSON.stringify(messages.slice(0, 40)));
	console.log("loading: " + shown.length + " progress steps shown, " + shown[0] + " % to " +
		shown[shown.length - 1] + " %");
}

// Viewports the screen must fill, across or up and down, with nothing to scroll.
const PHONES = [
	{ name: "phone upright", width: VIEWPORT.phone.width, height: VIEWPORT.phone.height, fills: "width" },
	{ name: "phone on its side", width: VIEWPORT.phone.height, height: VIEWPORT.phone.width, fills: "height" },
	{ name: "small phone upright", width: 360, height: 640, fills: "width" },
	{ name: "small phone on its side", width: 640, height: 360, fills: "height" },
];

async function checkLayout(page) {
	for (const phone of PHONES) {
		await page.setViewport({ width: phone.width, height: phone.height, isMobile: true, hasTouch: true });
		const box = await page.evaluate(() => {
			const r = document.getElementById("screen").getBoundingClientRect();
			const doc = document.documentElement;
			return { width: r.width, height: r.height, scrollW: doc.scrollWidth, scrollH: doc.scrollHeight };
		});
		const filled = phone.fills === "width" ? box.width / phone.width : box.height / phone.height;
		if (Math.abs(box.width * 3 - box.height * 4) > 4 || filled < 0.99 ||
		    box.scrollW > phone.width || box.scrollH > phone.height)
			fail(phone.name + " (" + phone.width + "x" + phone.height + "): the screen is " +
			     box.width + "x" + box.height + ", the page " + box.scrollW + "x" + box.scrollH +
			     "; a 4:3 screen the full " + phone.fills + ", nothing to scroll, wanted");
	}
	await page.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]);
	const moving = await page.evaluate(() => ["#panel", "#again"].filter((sel) => {
		const style = getComputedStyle(document.querySelector(sel));
		return style.animationName !== "none" || parseFloat(style.transitionDuration) > 0;
	}));
	if (moving.length > 0)
		fail("with reduced motion asked for, " + moving.join(" and ") + " still move");
	await page.emulateMediaFeatures([]);
	await page.setViewport(VIEWPORT.square);
}

// The screen full-screen at a laptop's size: 4:3 as large as the display allows, centred,
// pixels kept square-edged; the focus on the screen, so a key still ends the splash there, but
// not Esc; out of it again from the button on the screen, back to the page's layout.
const LAPTOP = VIEWPORT.laptop;

async function screenGeometry(page) {
	return page.evaluate(() => {
		const r = document.getElementById("canvas").getBoundingClientRect();
		return { full: document.fullscreenElement ? document.fullscreenElement.id : null,
			x: r.x, y: r.y, width: r.width, height: r.height, viewW: innerWidth, viewH: innerHeight,
			rendering: getComputedStyle(document.getElementById("canvas")).imageRendering,
			focused: document.activeElement.id };
	});
}

async function checkFullScreen(page, options, lastWorker) {
	const before = await screenGeometry(page);
	await page.click("#fullscreen");
	// Entered once the page has seen it: its leave button shown.
	await page.waitForFunction(() => document.fullscreenElement !== null &&
		!document.getElementById("fullscreen-leave").hidden, { timeout: STEP_TIMEOUT_MS })
		.catch(() => fail("full screen: the button did not enter full screen"));
	const on = await screenGeometry(page);
	const fills = Math.max(on.width / on.viewW, on.height / on.viewH);
	if (on.full !== "screen" || Math.abs(on.width * 3 - on.height * 4) > 4 || fills < 0.99 ||
	    on.width > on.viewW + 1 || on.height > on.viewH + 1 ||
	    Math.abs(on.x * 2 + on.width - on.viewW) > 2 || Math.abs(on.y * 2 + on.height - on.viewH) > 2 ||
	    on.rendering !== "pixelated" || on.focused !== "canvas")
		fail("full screen: " + JSON.stringify(on) + "; the screen element full-screen, a centred 4:3 " +
		     "screen filling the display, pixelated, the focus on it, wanted");
	await page.screenshot({ path: path.join(options.out, "fullscreen.png") });
	// Esc is the browser's way out of full screen, never a key that ends the splash there.
	const keysBefore = await keysReachingWorker(lastWorker());
	await pressKey(page, { code: "Escape", key: "Escape", keyCode: 27 });
	await sleep(HOLD_MS);
	if ((await keysReachingWorker(lastWorker())) !== keysBefore ||
	    (await page.$eval("#again", (b) => !b.hidden)))
		fail("full screen: Esc reached DOS");
	if (await page.evaluate(() => document.fullscreenElement === null))
		await page.click("#fullscreen");
	await pressKey(page, END_INPUTS[0].key);
	await page.waitForSelector("#again:not([hidden])", { timeout: STEP_TIMEOUT_MS })
		.catch(() => fail("full screen: a key did not end the splash"));
	await page.click("#fullscreen-leave");
	await page.waitForFunction(() => document.fullscreenElement === null &&
		document.getElementById("fullscreen-leave").hidden, { timeout: STEP_TIMEOUT_MS })
		.catch(() => fail("full screen: the button on the screen did not leave it"));
	const off = await screenGeometry(page);
	if (Math.abs(off.width - before.width) > 1 || Math.abs(off.height - before.height) > 1 ||
	    off.focused !== "again")
		fail("full screen: left, the page shows " + JSON.stringify(off) + ", not as before " +
		     JSON.stringify(before) + " with the focus on the button");
	console.log("full screen: " + on.width + "x" + on.height + " at " + on.x + "," + on.y + " of " +
		on.viewW + "x" + on.viewH + ", a key ended the splash in it, left back to " + off.width + "x" +
		off.height);
}

// The fade recorded from the page's own frames: a WebM of the monitor's shape that the browser
// itself decodes, black at its start and the picture lit in it: a pixel is lit past this sum
// of its components, and the video's most lit sample has this share of the picture's lit.
const VIDEO_SAMPLES = 8;
const LIT_SUM = 48;
const LIT_KEPT = 0.9;

function litShare(rgb) {
	let lit = 0;
	for (let i = 0; i < rgb.length; i += 3)
		if (rgb[i] + rgb[i + 1] + rgb[i + 2] > LIT_SUM)
			lit++;
	return lit / (rgb.length / 3);
}

async function checkRecording(page, options, pictureLit) {
	await page.evaluate(() => {
		window.__splashRecord.frames = [];
		window.__splashRecord.fullAt = -1;
	});
	await page.click("#record");
	await page.waitForFunction(() => window.__splashRecord.fullAt >= 0, { timeout: STEP_TIMEOUT_MS, polling: 50 })
		.catch(() => fail("recording: the run it records never showed the picture"));
	await sleep(HOLD_MS);
	await pressKey(page, END_INPUTS[0].key);
	await page.waitForSelector("#recording:not([hidden])", { timeout: STEP_TIMEOUT_MS })
		.catch(() => fail("recording: no video offered after the run"));
	const video = await page.evaluate(async function (samples, litSum) {
		const link = document.getElementById("recording");
		const blob = await (await fetch(link.href)).blob();
		const v = document.createElement("video");
		v.muted = true;
		v.src = link.href;
		const once = (name) => new Promise((resolve, reject) => {
			v.addEventListener(name, resolve, { once: true });
			v.addEventListener("error", () => reject(new Error("the video did not decode: " +
				(v.error ? v.error.message || v.error.code : "?"))), { once: true });
		});
		await once("loadedmetadata");
		// A recorder's WebM says no duration until the end is sought.
		v.currentTime = 1e6;
		await once("seeked");
		const duration = v.currentTime;
		const c = document.createElement("canvas");
		c.width = v.videoWidth;
		c.height = v.videoHeight;
		const context = c.getContext("2d", { willReadFrequently: true });
		const lit = [];
		for (let i = 0; i < samples; i++) {
			v.currentTime = duration * i / (samples - 1);
			await once("seeked");
			context.drawImage(v, 0, 0);
			const d = context.getImageData(0, 0, c.width, c.height).data;
			let n = 0;
			for (let k = 0; k < d.length; k += 4)
				if (d[k] + d[k + 1] + d[k + 2] > litSum)
					n++;
			lit.push(n / (d.length / 4));
		}
		const found = { bytes: blob.size, type: blob.type, width: v.videoWidth, height: v.videoHeight, duration,
			lit, name: link.download, said: link.textContent };
		// Let go, so that no read of it is under way when the page closes.
		v.removeAttribute("src");
		v.load();
		return found;
	}, VIDEO_SAMPLES, LIT_SUM).catch((e) => fail("recording: " + e.message));
	const shape = video.width * 3 === video.height * 4 && video.width >= 2 * facts.screenWidth;
	if (video.bytes === 0 || video.type !== "video/webm" || !shape || !(video.duration > 1) ||
	    video.lit[0] > 0.01 || Math.max(...video.lit) < LIT_KEPT * pictureLit || !video.name.endsWith(".webm"))
		fail("recording: " + JSON.stringify(video) + "; a 4:3 WebM over a second long, black at the " +
		     "start and the picture lit, wanted");
	console.log("recording: " + video.name + ", " + video.bytes + " bytes, " + video.width + "x" +
		video.height + ", " + video.duration.toFixed(2) + " s, lit share at " + VIDEO_SAMPLES +
		" points: " + video.lit.map((v) => v.toFixed(2)).join(" ") + " (the picture's " + pictureLit.toFixed(2) +
		"); \"" + video.said + "\"");
}

// Full screen and the recording, on a page of their own at a laptop's size.
async function checkScreenControls(browser, origin, options, watch) {
	const { page, lastWorker } = await openPage(browser, origin, watch, false);
	try {
		await page.setViewport(LAPTOP);
		await page.goto(origin + "/", { waitUntil: "load" });
		await page.waitForFunction(() => window.__splashRecord.fullAt >= 0, { timeout: STEP_TIMEOUT_MS, polling: 50 })
			.catch(() => fail("full screen: the picture was never drawn"));
		await checkFullScreen(page, options, lastWorker);
		await checkRecording(page, options, litShare(Buffer.from(watch.expected, "base64")));
	} finally {
		await page.close();
	}
}

// Without JavaScript the page says what it needs and what it would show. The layout is
// the style sheet's alone, so it is measured here too: a phone viewport reloads the page.
async function checkNoScript(browser, origin) {
	const page = await browser.newPage();
	try {
		await page.setJavaScriptEnabled(false);
		await page.goto(origin + "/", { waitUntil: "load" });
		const said = await page.evaluate(() => document.body.innerText);
		// What it would do, never that it is doing it; no control that needs a script.
		if (!/needs JavaScript/.test(said) || !/would run SPLASH\.EXE/.test(said) ||
		    /\b(is running|running in this page|runs SPLASH)|Full screen|Record/.test(said))
			fail("without JavaScript the page says: " + JSON.stringify(said));
		await checkLayout(page);
	} finally {
		await page.close();
	}
}

// Starts that fail, each then retried from the page's button: the request for a file
// fails on the network, the file arrives cut short or with a bit flipped inside the
// bundle's packed SPLASH.EXE, or the worker's script throws what is no Error.
const FAILED_STARTS = [
	{ run: "retry_lost_wasm", file: "wdosbox.wasm", fault: "abort", says: /wdosbox\.wasm.*network/ },
	{ run: "retry_cut_wasm", file: "wdosbox.wasm", fault: "truncate", says: /wdosbox\.wasm.*damaged/ },
	{ run: "retry_cut_bundle", file: "splash.jsdos", fault: "truncate", says: /splash\.jsdos.*damaged/ },
	{ run: "retry_missing_script", file: "emulators.js", fault: "404", says: /emulators\.js.*404/ },
	{ run: "retry_bad_crc_bundle", file: "splash.jsdos", fault: "flip",
	  says: /splash\.jsdos.*damaged: SPLASH\.EXE in it is damaged \(its CRC does not match\)\. Try again/ },
	{ run: "retry_throwing_worker", file: "wdosbox.js", fault: "throw",
	  says: /^The emulator stopped as it started: its files may have arrived damaged\. Try again/ },
];

async function failedStart(browser, origin, options, row, pageWatch) {
	const { page, lastWorker } = await openPage(browser, origin, pageWatch, true);
	try {
		const target = origin + "/" + row.file;
		// Every request for the file fails until "Try again" is pressed: the page's preload
		// of it and its own fetch, whichever of them the browser sends.
		let faulted = 0, retried = 0, retrying = false;
		await page.setRequestInterception(true);
		page.on("request", (r) => {
			if (r.url() !== target)
				return r.continue();
			if (retrying) {
				retried++;
				return r.continue();
			}
			faulted++;
			if (row.fault === "abort")
				return r.abort("internetdisconnected");
			if (row.fault === "404")
				return r.respond({ status: 404, contentType: "text/plain", body: "not found\n" });
			if (row.fault === "throw")
				return r.respond({ status: 200, contentType: "text/javascript", body: "throw {};\n" });
			const whole = fs.readFileSync(path.join(options.page, row.file));
			if (row.fault === "flip") {
				// The middle of the bundle is inside SPLASH.EXE's packed bytes.
				const flipped = Buffer.from(whole);
				flipped[flipped.length >> 1] ^= 0x10;
				return r.respond({ status: 200, contentType: "application/zip", body: flipped });
			}
			return r.respond({ status: 200, contentType: "application/octet-stream",
				body: whole.subarray(0, whole.length >> 1) });
		});
		await page.goto(origin + "/", { waitUntil: "load" });
		await page.waitForSelector("#again:not([hidden])", { timeout: STEP_TIMEOUT_MS }).catch(() => {
			fail(row.run + ": no button after the failed start");
		});
		const shown = await page.evaluate(() => ({
			message: document.getElementById("message").textContent,
			status: document.getElementById("status").textContent,
			button: document.getElementById("again").textContent,
			focused: document.activeElement.id,
		}));
		if (!row.says.test(shown.message) || shown.status !== shown.message || shown.button !== "Try again")
			fail(row.run + ": the failed start shows " + JSON.stringify(shown));
		if (shown.focused !== "again")
			fail(row.run + ": the focus is on \"" + shown.focused + "\", not the button");
		await page.screenshot({ path: path.join(options.out, row.run + ".png") });
		retrying = true;
		await page.click("#again");
		await playOnce(page, options, { run: row.run, key: END_INPUTS[0].key }, lastWorker);
		console.log(row.run + ": \"" + shown.message + "\"; " + faulted + " failed requests for " +
			row.file + ", then " + retried);
		if (retried !== 1)
			fail(row.run + ": the retry asked for " + row.file + " " + retried + " times, not once");
	} finally {
		await page.close();
	}
}

// A page watched as the test needs: its frames, its workers' clocks, its requests and
// its console; failures expected when a start is made to fail.
async function openPage(browser, origin, watch, failing) {
	const page = await browser.newPage();
	await withoutServiceWorker(page);
	page.on("console", (m) => {
		// A request the test made fail is logged by the browser as such.
		if (m.type() === "error" && !(failing && /Failed to load resource/.test(m.text())))
			watch.problems.push("console error: " + m.text());
	});
	page.on("pageerror", (e) => watch.problems.push("uncaught in the page: " + e.message));
	// Each run starts an emulator's worker of its own; the maker's, started once the
	// picture is up, is not one.
	const workers = [];
	page.on("workercreated", (w) => {
		if (!/\/maker_worker\.js$/.test(w.url()))
			workers.push(w);
	});
	const lastWorker = () => {
		if (workers.length === 0)
			fail("the page started no worker");
		return workers[workers.length - 1];
	};
	page.on("request", (r) => {
		const url = r.url();
		if (!url.startsWith(origin + "/") && !url.startsWith("blob:" + origin + "/") &&
		    !url.startsWith("data:"))
			watch.problems.push("request to " + url);
		if (url.startsWith(origin + "/"))
			watch.asked.push(url.slice(origin.length));
	});
	if (!failing)
		page.on("requestfailed", (r) => {
			const why = r.failure() ? r.failure().errorText : "";
			// The recording's video, decoded in the page, drops its own reads when it seeks.
			if (r.resourceType() === "media" && r.url().startsWith("blob:") && why === "net::ERR_ABORTED")
				return;
			watch.problems.push("request failed: " + r.url() + " (" + r.resourceType() + ") " + why);
		});
	await page.evaluateOnNewDocument(hookFrames, watch.expected, facts.screenWidth, facts.screenHeight,
		hookWorker.toString(), CLOCK_AT);
	return { page, lastWorker };
}

async function main() {
	({ facts } = await import(path.join(__dirname, "../wasm/facts.mjs")));
	const builds = await import(path.join(__dirname, "../wasm/builds.mjs"));
	CLOCK_AT = builds.builds.dosbox.clock;
	FRAME_MS = builds.framePeriodMs;
	frameStream = await import(path.join(__dirname, "../wasm/frames.mjs"));
	const { values: options } = util.parseArgs({
		options: {
			page: { type: "string" },
			picture: { type: "string" },
			judge: { type: "string" },
			out: { type: "string" },
		},
	});
	for (const name of ["page", "picture", "judge", "out"])
		if (!options[name])
			fail("usage: splash_page_test.js --page DIR --picture BLOCK --judge SPLASH-JUDGE --out DIR");
	if (!fs.existsSync(path.join(options.page, "index.html")))
		fail(options.page + ": no index.html (build the page with make web)");
	fs.mkdirSync(options.out, { recursive: true });
	const started = Date.now();

	const watch = { problems: [], served: [], asked: [], expected: expectedPicture(options.picture).toString("base64") };
	const offMachine = [];
	const browserOwn = [];
	const server = await listen(createServer(options.page, (request, status) => {
		watch.served.push(status + " " + request.url);
		// A second page of the same browser revalidates what the first fetched.
		if (status !== 200 && status !== 304)
			watch.problems.push("the server answered " + status + " to " + request.url);
	}));
	const origin = "http://127.0.0.1:" + server.address().port;
	const { browser, close } = await startChromium(puppeteer, server, origin, offMachine, browserOwn,
		VIEWPORT.square);
	try {
		// Requests are watched on the page and its workers; anything else that could
		// fetch for the page would go unwatched.
		browser.on("targetcreated", (t) => {
			if (t.type() === "service_worker" || t.type() === "shared_worker")
				watch.problems.push("the page started a " + t.type() + ": " + t.url());
		});
		const { page, lastWorker } = await openPage(browser, origin, watch, false);
		// A slow link, so that the first load shows its progress.
		await page.emulateNetworkConditions({ download: SLOW_LINK_BYTES_PER_S,
			upload: SLOW_LINK_BYTES_PER_S, latency: 40 });
		await page.goto(origin + "/", { waitUntil: "load" });

		const box = await page.$eval("#canvas", (c) => {
			const r = c.getBoundingClientRect();
			return [r.width, r.height];
		});
		if (Math.abs(box[0] * 3 - box[1] * 4) > 4)
			fail("the screen is shown at " + box[0] + "x" + box[1] + ", not 4:3");

		for (const [i, row] of END_INPUTS.entries()) {
			if (i > 0) {
				await page.evaluate(() => {
					const record = window.__splashRecord;
					record.frames = [];
					record.fullAt = -1;
					record.keyAt = -1;
				});
				// The files are kept: "Run again" needs no network.
				if (row.offline) {
					await page.setOfflineMode(true);
					if (await page.evaluate(() => navigator.onLine))
						fail(row.run + ": the browser did not go offline");
				}
				await page.click("#again");
			}
			await playOnce(page, options, { ...row, shortcuts: i === 0 }, lastWorker, browser.process().pid);
			if (i === 0) {
				await page.emulateNetworkConditions(null);
				await checkProgress(page);
			}
			if (row.offline)
				await page.setOfflineMode(false);
			if (i === 0)
				await checkEnded(page, browser.process().pid);
		}
		// Each file once for the page's load, whatever the runs after.
		const twice = watch.asked.filter((u, i) => watch.asked.indexOf(u) !== i);
		if (twice.length > 0)
			fail("fetched more than once: " + [...new Set(twice)].join(", "));
		const askedMain = watch.asked.length;
		await page.close();
		await checkNoScript(browser, origin);
		await checkScreenControls(browser, origin, options, watch);

		for (const row of FAILED_STARTS)
			await failedStart(browser, origin, options, row, watch);
		console.log("page: " + askedMain + " requests for " + END_INPUTS.length + " runs");
	} catch (e) {
		for (const problem of watch.problems)
			console.error("also: " + problem);
		throw e;
	} finally {
		await close();
		fs.writeFileSync(path.join(options.out, "served.txt"), watch.served.join("\n") + "\n");
		fs.writeFileSync(path.join(options.out, "browser-own-requests.txt"),
			browserOwn.map((r) => r + "\n").join(""));
	}
	for (const request of offMachine)
		watch.problems.push("request off the machine for the page: " + request);
	if (watch.problems.length > 0)
		fail(watch.problems.join("\n"));
	console.log("page: " + watch.served.length + " requests served, all to " + origin +
		", none elsewhere (the browser's own, refused: " + browserOwn.length + "); " +
		((Date.now() - started) / 1000).toFixed(1) + " s in all");
}

main().catch((e) => {
	console.error(e instanceof TestFailure ? e.message : e);
	process.exit(1);
});
