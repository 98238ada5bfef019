// SPDX-License-Identifier: GPL-3.0-or-later
// The page at rest while the picture waits, on a host that holds the emulator back: in the
// middle of the fade in the emulator's worker, or the page's own thread, is kept busy for
// longer than a whole fade in, and the page must not pause the emulator until the screen
// shows the whole picture, and must pause it then; the built-in splash and a made one. A
// key in the fade in ends the splash with no pause; a Shift at rest leaves it at rest. Then
// the keys at rest: a quiet key (Shift, Alt, CapsLock), an Alt+Tab away or a focus change at
// rest, a rest, and a key: the fade out comes as soon as after a key with no quiet one before
// it, far sooner than the rest lasted; and Enter held on "Run again" never
// ends the run it started.
// Usage: page_rest_test.js --page DIR --picture BLOCK --out DIR
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const util = require("util");

const root = path.resolve(__dirname, "../..");
const puppeteer = require(path.join(root, "node_modules/puppeteer-core"));
const { createServer } = require(path.join(root, "web/serve.js"));
const { TestFailure, endedWithZero, fail, listen, startChromium, sleep } = require("./browser.js");

const STEP_TIMEOUT_MS = 30000;
// The hold, at the tenth lit frame of the fade in: over a second, longer than the whole
// fade in takes, so that a rest told by silence would come in its middle.
const HOLD_AT_LIT_FRAME = 10;
const HOLD_MS = 1500;
const LONGEST_GAP_MS = 1000;
// After the rest, how long a Shift is given to be followed by the rest again.
const SETTLE_MS = 2000;

// Each row one run: held, what is held ("worker", "page") or a key given ("key") at the
// tenth lit frame; made, a splash made of a picture by the page's maker (its run is the
// page's second); shift, a Shift pressed and let go at rest.
const RUNS = [
	{ run: "worker_held", held: "worker", shift: true },
	{ run: "page_held", held: "page" },
	{ run: "made_worker_held", held: "worker", made: true },
	{ run: "key_in_fade_in", held: "key" },
];

// How long the picture rests after the row's quiet step before A comes: the fault held A
// back that long.
const REST_MS = 3000;
// Each row one run: at rest, the steps, REST_MS of rest, then A; each step [type, code,
// modifier] as the page's window gets it, "blur" and "focus" the window's own.
const QUIET = [
	{ run: "nothing_then_a", steps: [] },
	{ run: "shift_then_a", steps: [["keydown", "ShiftLeft"], ["keyup", "ShiftLeft"]] },
	{ run: "alt_then_a", steps: [["keydown", "AltLeft", "altKey"], ["keyup", "AltLeft"]] },
	{ run: "capslock_then_a", steps: [["keydown", "CapsLock"], ["keyup", "CapsLock"]] },
	// Alt+Tab away: Alt goes down in the page, its release and the Tab go to another window.
	{ run: "alt_tab_away_then_a", steps: [["keydown", "AltLeft", "altKey"], ["blur"]], back: true },
	// Ctrl+L: the address bar takes the focus, and a click brings it back.
	{ run: "focus_away_then_a", steps: [["keydown", "ControlLeft", "ctrlKey"],
		["keydown", "KeyL", "ctrlKey"], ["blur"]], back: true },
];
// After a quiet step and a rest, the longest the fade out may take to start after A: far
// below the rest, so that a stamp counting the rest fails it.
const FADE_OUT_BOUND_MS = 1000;
// Enter held on "Run again", repeating this often for this long into the new run.
const REPEAT_EVERY_MS = 33;
const REPEAT_FOR_MS = 3000;

// Runs in the page before its scripts: for the row's emulator worker (the page's first, or
// its second for a made splash), the screen at each pause, the longest wait between two
// frames and the frame before it, and the row's hold at the tenth lit frame.
function hookPage(row, hold, workerHook) {
	const record = { workers: 0, pauses: [], screens: [], longest: 0, beforeLongest: null, lit: 0, held: false,
		stamps: [], mark: null, firstFrameAfterMark: null };
	window.__rest = record;
	const wanted = row.made || row.again ? 2 : 1;
	let target = null, last = null, lastAt = 0;
	const PageWorker = window.Worker;
	window.Worker = class extends PageWorker {
		constructor(url, options) {
			const classic = !options || options.type !== "module";
			const script = "(" + workerHook + ")();\nimportScripts(" +
				JSON.stringify(new URL(url, location.href).href) + ");\n";
			super(classic ? URL.createObjectURL(new Blob([script], { type: "text/javascript" })) : url,
				options);
			if (classic && ++record.workers === wanted)
				target = this;
		}

		postMessage(message, transfer) {
			if (this === target && message && (message.name === "wc-pause" || message.name === "wc-resume")) {
				record.pauses.push(message.name);
				if (message.name === "wc-pause")
					record.screens.push(last);
			}
			if (this === target && message && message.name === "wc-add-key")
				record.stamps.push(message.props);
			return transfer === undefined ? super.postMessage(message) : super.postMessage(message, transfer);
		}
	};

	function key(type, code, key, modifier) {
		window.dispatchEvent(new KeyboardEvent(type, { code, key, bubbles: true, cancelable: true,
			...(modifier ? { [modifier]: true } : {}) }));
	}
	window.__restKey = key;

	const put = CanvasRenderingContext2D.prototype.putImageData;
	CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
		const result = put.call(this, image, ...rest);
		if (target === null || record.workers !== wanted)
			return result;
		const now = performance.now();
		if (record.mark !== null && record.firstFrameAfterMark === null)
			record.firstFrameAfterMark = now - record.mark;
		if (last !== null && last.width === hold.width && image.width === hold.width && now - lastAt > record.longest) {
			record.longest = now - lastAt;
			record.beforeLongest = last;
		}
		last = { width: image.width, height: image.height, data: new Uint8ClampedArray(image.data) };
		lastAt = now;
		const lit = image.width === hold.width && image.data.some((v, i) => (i & 3) !== 3 && v !== 0);
		if (!lit || ++record.lit !== hold.atLit)
			return result;
		record.held = true;
		if (row.held === "worker")
			target.postMessage({ name: "splash-test-hold", ms: hold.ms });
		else if (row.held === "page")
			setTimeout(() => {
				const end = performance.now() + hold.ms;
				while (performance.now() < end);
			});
		else if (row.held === "key") {
			key("keydown", "Space", " ");
			key("keyup", "Space", " ");
		}
		return result;
	};
}

// Runs in the emulator's worker before its script: the hold the page asks for, as a host
// that gives the worker no time does. The emulator takes only messages named wc-.
function hookWorker() {
	self.addEventListener("message", function (e) {
		if (e.data && e.data.name === "splash-test-hold") {
			const end = Date.now() + e.data.ms;
			while (Date.now() < end);
		}
	});
}

// What the page's screen shows of a block once its fade in is over, RGB, base64.
function wholePicture(facts, block) {
	const rgb = Buffer.alloc(facts.screenPixels * 3);
	for (let i = 0; i < facts.screenPixels; i++)
		for (let c = 0; c < 3; c++)
			rgb[i * 3 + c] = facts.dacTo8bit[block[facts.picturePaletteOffset + block[i] * 3 + c]];
	return rgb.toString("base64");
}

// In the page: of each screen (the one at each pause, the one before the longest wait),
// whether it is the whole picture, and whether it is lit.
function judgeScreens(want64) {
	const want = Uint8Array.from(atob(want64), (c) => c.charCodeAt(0));
	const whole = (s) => s !== null && s.data.length === want.length / 3 * 4 &&
		want.every((v, i) => s.data[(i / 3 | 0) * 4 + i % 3] === v);
	const lit = (s) => s !== null && s.data.some((v, i) => (i & 3) !== 3 && v !== 0);
	const r = window.__rest;
	return {
		pauses: r.pauses, held: r.held, longest: Math.round(r.longest),
		wholeAtPause: r.screens.map(whole),
		beforeLongest: { whole: whole(r.beforeLongest), lit: lit(r.beforeLongest) },
	};
}

// The made block, read back from the maker's download.
async function madeBlock(page) {
	const b64 = await page.evaluate(async () => {
		const bytes = new Uint8Array(await (await fetch(document.getElementById("maker-block").href)).arrayBuffer());
		let s = "";
		for (let i = 0; i < bytes.length; i += 0x8000)
			s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
		return btoa(s);
	});
	return Buffer.from(b64, "base64");
}

async function makeSplash(page, picture) {
	await page.waitForFunction(() => !document.getElementById("maker-file").disabled,
		{ timeout: STEP_TIMEOUT_MS }).catch(() => fail("the picture maker never became ready"));
	await (await page.$("#maker-file")).uploadFile(picture);
	await page.waitForFunction(() => document.getElementById("maker-figures").textContent !== "" ||
		!document.getElementById("maker-problem").hidden, { timeout: STEP_TIMEOUT_MS, polling: 50 })
		.catch(() => fail("the maker never made the splash"));
	const problem = await page.$eval("#maker-problem", (e) => e.hidden ? "" : e.textContent);
	if (problem)
		fail("the maker refused the picture: " + problem);
}

const ended = (page, run) => endedWithZero(page, run, STEP_TIMEOUT_MS);

// The hold fell in the fade in, and every pause so far came with the whole picture on screen.
function checkPauses(row, seen) {
	if (!seen.held)
		fail(row.run + ": the run never reached its tenth lit frame");
	if (seen.wholeAtPause.some((w) => !w))
		fail(row.run + ": the emulator was paused with the screen short of the whole picture (pauses " +
			JSON.stringify(seen.pauses) + ", the whole picture at each: " + JSON.stringify(seen.wholeAtPause) + ")");
	if (row.held !== "key" && (seen.longest < LONGEST_GAP_MS || seen.beforeLongest.whole || !seen.beforeLongest.lit))
		fail(row.run + ": the longest wait between frames was " + seen.longest + " ms after a frame " +
			(seen.beforeLongest.whole ? "of the whole picture" : seen.beforeLongest.lit ? "in the fade in" : "unlit") +
			": the hold did not fall in the fade in");
	return seen;
}

async function playRow(browser, origin, facts, builtIn, picture, row, problems) {
	const page = await browser.newPage();
	page.on("console", (m) => m.type() === "error" && problems.push(row.run + ": console error: " + m.text()));
	page.on("pageerror", (e) => problems.push(row.run + ": uncaught in the page: " + e.message));
	try {
		await page.evaluateOnNewDocument(hookPage, row,
			{ atLit: HOLD_AT_LIT_FRAME, ms: HOLD_MS, width: facts.screenWidth }, hookWorker.toString());
		await page.goto(origin + "/", { waitUntil: "load" });
		let want = builtIn;
		if (row.made) {
			await makeSplash(page, picture);
			want = wholePicture(facts, await madeBlock(page));
			if (want === builtIn)
				fail(row.run + ": the made splash has the built-in picture");
		}
		const resting = () => window.__rest.pauses.at(-1) === "wc-pause";
		if (row.held === "key") {
			await ended(page, row.run);
		} else {
			await page.waitForFunction(resting, { timeout: STEP_TIMEOUT_MS, polling: 50 })
				.catch(() => fail(row.run + ": the emulator was never paused while the picture waited"));
			checkPauses(row, await page.evaluate(judgeScreens, want));
			if (row.shift) {
				const pauses = await page.evaluate(() => window.__rest.pauses.length);
				await page.evaluate(() => {
					window.__restKey("keydown", "ShiftLeft", "Shift");
					window.__restKey("keyup", "ShiftLeft", "Shift");
				});
				await page.waitForFunction((n) => window.__rest.pauses.length > n + 1 &&
					window.__rest.pauses.at(-1) === "wc-pause", { timeout: SETTLE_MS, polling: 50 }, pauses)
					.catch(() => fail(row.run + ": after a Shift at rest the emulator did not rest again"));
				if (!(await page.$eval("#again", (e) => e.hidden)))
					fail(row.run + ": a Shift ended the splash");
			}
		}
		const seen = checkPauses(row, await page.evaluate(judgeScreens, want));
		if (row.held === "key") {
			if (seen.pauses.length > 0)
				fail(row.run + ": with a key given in the fade in the emulator was paused: " + JSON.stringify(seen.pauses));
			console.log(row.run + ": a Space at the tenth lit frame; never paused, ended on its own");
		} else {
			console.log(row.run + ": " + seen.longest + " ms without a frame in the fade in; " +
				seen.pauses.join(", ") + ", each pause on the whole picture");
		}
		if (row.held !== "key") {
			await page.focus("#canvas");
			await page.keyboard.press("Space");
			await ended(page, row.run);
		}
	} finally {
		await page.close();
	}
}

// In the page: the row's quiet steps, as the window gets them.
function quietSteps(steps) {
	const keyOf = { ShiftLeft: "Shift", AltLeft: "Alt", ControlLeft: "Control", CapsLock: "CapsLock", KeyL: "l" };
	for (const [type, code, modifier] of steps) {
		if (type === "blur")
			window.dispatchEvent(new FocusEvent("blur"));
		else
			window.__restKey(type, code, keyOf[code], modifier);
	}
}

const resting = () => window.__rest.pauses.at(-1) === "wc-pause";

async function restThenA(browser, origin, row, problems) {
	const page = await browser.newPage();
	page.on("console", (m) => m.type() === "error" && problems.push(row.run + ": console error: " + m.text()));
	page.on("pageerror", (e) => problems.push(row.run + ": uncaught in the page: " + e.message));
	try {
		await page.evaluateOnNewDocument(hookPage, row, { atLit: 0, ms: 0, width: 0 }, hookWorker.toString());
		await page.goto(origin + "/", { waitUntil: "load" });
		await page.waitForFunction(resting, { timeout: STEP_TIMEOUT_MS, polling: 50 })
			.catch(() => fail(row.run + ": the emulator was never paused while the picture waited"));
		await page.evaluate(quietSteps, row.steps);
		const before = await page.evaluate(() => window.__rest.stamps.length);
		await sleep(REST_MS);
		if (!(await page.evaluate(resting)))
			fail(row.run + ": the picture was not at rest after the quiet steps");
		if (!(await page.$eval("#again", (e) => e.hidden)))
			fail(row.run + ": the quiet steps ended the splash");
		await page.evaluate((back) => {
			if (back)
				window.dispatchEvent(new FocusEvent("focus"));
			window.__rest.mark = performance.now();
			window.__restKey("keydown", "KeyA", "a");
			window.__restKey("keyup", "KeyA", "a");
		}, row.back === true);
		await ended(page, row.run);
		const seen = await page.evaluate(() => ({ stamps: window.__rest.stamps, after: window.__rest.firstFrameAfterMark }));
		const a = seen.stamps.findIndex((e, i) => i >= before && e.key === 65 && e.pressed);
		if (a < 0)
			fail(row.run + ": A never went to the emulator");
		const gap = a > 0 ? seen.stamps[a].timeMs - seen.stamps[a - 1].timeMs : 0;
		if (seen.after === null || seen.after > FADE_OUT_BOUND_MS)
			fail(row.run + ": the fade out began " + Math.round(seen.after) + " ms after A, after " + REST_MS + " ms at rest");
		console.log(row.run + ": " + row.steps.length + " quiet steps, " + REST_MS + " ms at rest, A " + gap +
			" ms after the event before it on the emulator's clock; the fade out " + Math.round(seen.after) + " ms after A");
	} finally {
		await page.close();
	}
}

// Enter held down on "Run again": its own repeats, on the new run, end nothing.
async function enterHeldOnRunAgain(browser, origin, problems) {
	const row = { run: "enter_held_on_run_again", again: true };
	const page = await browser.newPage();
	page.on("pageerror", (e) => problems.push(row.run + ": uncaught in the page: " + e.message));
	try {
		await page.evaluateOnNewDocument(hookPage, row, { atLit: 0, ms: 0, width: 0 }, hookWorker.toString());
		await page.goto(origin + "/", { waitUntil: "load" });
		await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("SPLASH.EXE is running"),
			{ timeout: STEP_TIMEOUT_MS, polling: 50 }).catch(() => fail(row.run + ": the first run never started"));
		await page.focus("#canvas");
		await page.keyboard.press("Space");
		await ended(page, row.run);
		await page.focus("#again");
		await page.keyboard.down("Enter");
		const end = Date.now() + REPEAT_FOR_MS;
		while (Date.now() < end) {
			await sleep(REPEAT_EVERY_MS);
			await page.keyboard.down("Enter"); // a second down of a key held is a repeat
		}
		await page.keyboard.up("Enter");
		if (!(await page.$eval("#again", (e) => e.hidden)))
			fail(row.run + ": Enter's repeats ended the run it started");
		await page.waitForFunction(resting, { timeout: STEP_TIMEOUT_MS, polling: 50 })
			.catch(() => fail(row.run + ": the new run never came to rest"));
		await page.focus("#canvas");
		await page.keyboard.press("Space");
		await ended(page, row.run);
		console.log(row.run + ": " + REPEAT_FOR_MS + " ms of Enter's repeats after the click; the run waited for Space");
	} finally {
		await page.close();
	}
}

async function main() {
	const { facts } = await import(path.join(__dirname, "../wasm/facts.mjs"));
	const { values: options } = util.parseArgs({
		options: { page: { type: "string" }, picture: { type: "string" }, out: { type: "string" } },
	});
	for (const name of ["page", "picture", "out"])
		if (!options[name])
			fail("usage: page_rest_test.js --page DIR --picture BLOCK --out DIR");
	fs.mkdirSync(options.out, { recursive: true });
	const builtIn = wholePicture(facts, fs.readFileSync(options.picture));
	const picture = path.join(path.resolve(options.out), "gradient.png");
	const made = childProcess.spawnSync("convert", ["-size", facts.screenWidth + "x" + facts.screenHeight,
		"gradient:orange-navy", picture], { encoding: "utf8" });
	if (made.error || made.status !== 0)
		fail("convert failed: " + (made.error ? made.error.message : made.stderr));

	const problems = [];
	const server = await listen(createServer(options.page));
	const origin = "http://127.0.0.1:" + server.address().port;
	const { browser, close } = await startChromium(puppeteer, server, origin, [], [], { width: 900, height: 1000 });
	try {
		for (const row of RUNS)
			await playRow(browser, origin, facts, builtIn, picture, row, problems);
		// Every row is tried and said, a failing one among them.
		for (const row of QUIET)
			await restThenA(browser, origin, row, problems).catch((e) => {
				if (!(e instanceof TestFailure))
					throw e;
				console.log(e.message);
				problems.push(e.message);
			});
		await enterHeldOnRunAgain(browser, origin, problems);
	} finally {
		await close();
	}
	if (problems.length > 0)
		fail(problems.join("\n"));
}

main().catch((e) => {
	console.error(e instanceof TestFailure ? e.message : e);
	process.exit(1);
});
