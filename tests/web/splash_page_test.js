// The page of `make web` in headless Chromium: every frame the page draws is read
// back from its canvas, the frames the emulator drew unchanged (and so never sent) are
// put back from its emulated clock, and the whole is judged. A key ends the first run
// and a tap on the canvas the second; each must show return code 0, with no console
// error and no request but to the local server.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const util = require("util");

const root = path.resolve(__dirname, "../..");
const puppeteer = require(path.join(root, "node_modules/puppeteer-core"));
const { createServer } = require(path.join(root, "web/serve.js"));
const { TestFailure, fail, findChromium, listen, startTrap, chromiumArgs, sleep } =
	require("./browser.js");

const WIDTH = 320;
const HEIGHT = 200;
const PIXELS = WIDTH * HEIGHT;
const BLOCK_SIZE = PIXELS + 768;
// How long the picture is left up before the key; the fades take about a second each.
const HOLD_MS = 500;
const STEP_TIMEOUT_MS = 30000;
// The emulator sends a frame only when a line of it changed. Its emulated millisecond
// clock (the PIC's tick count, a static word in the pinned wdosbox.wasm's memory, as the
// WebAssembly tests read it) stamps each frame the worker sends, so the frames it drew
// unchanged can be put back: the stream then holds every emulated frame. Both figures
// come from ../emulators/builds.mjs in main(), as do the frame-stream helpers.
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
	if (block.length !== BLOCK_SIZE)
		fail(blockFile + ": " + block.length + " bytes, a picture block has " + BLOCK_SIZE);
	const rgb = Buffer.alloc(PIXELS * 3);
	for (let i = 0; i < PIXELS; i++)
		for (let c = 0; c < 3; c++) {
			const v = block[PIXELS + block[i] * 3 + c] & 63;
			rgb[i * 3 + c] = (v << 2) | (v >> 4);
		}
	return rgb;
}

// Runs in the page before its own scripts: every putImageData onto a canvas is
// followed by a read-back of the whole canvas, kept in order.
function hookFrames(expectedBase64) {
	const expected = Uint8Array.from(atob(expectedBase64), (c) => c.charCodeAt(0));
	const record = { frames: [], fullAt: -1, keyAt: -1 };
	window.__splashRecord = record;

	// Either widening of 6 to 8 bits, (v << 2) | (v >> 4) or v << 2, is the picture.
	function isFullPicture(image) {
		if (image.width !== 320 || image.height !== 200)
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

	// Seen before the page's own handlers: that the page got the key or the tap.
	function input(e) {
		if (record.keyAt < 0 && (e.type === "keydown" || e.target.id === "canvas"))
			record.keyAt = record.frames.length;
	}
	window.addEventListener("keydown", input, true);
	window.addEventListener("pointerdown", input, true);
}

// Runs in the emulator's worker as it starts: notes the emulated clock as each frame
// leaves the worker and as each key press reaches it.
function hookWorker(clockAt) {
	const record = { ready: false, ticks: [], keys: [] };
	self.__splashTicks = record;
	const clock = () => new DataView(self.Module.HEAPU8.buffer).getUint32(clockAt, true);
	const post = self.postMessage.bind(self);
	self.postMessage = function (message, transfer) {
		if (message && message.name === "ws-server-ready")
			record.ready = true;
		if (message && message.name === "ws-update-lines")
			record.ticks.push(clock());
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
async function saveFrames(page, worker, file) {
	const count = await page.evaluate(() => window.__splashRecord.frames.length);
	const stamps = await worker.evaluate(() => self.__splashTicks);
	if (!stamps || !stamps.ready)
		fail("the emulator's worker was watched too late to see it start");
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
		fail("frame-judge did not start: " + judged.error.message);
	const said = (judged.stdout + judged.stderr).trim();
	if (judged.status !== 0)
		fail(run + ": frame-judge (exit " + judged.status + "): " + said + " (frames: " + frames +
			", evidence: " + evidence + ")");
	return said;
}

// One run from the page's start or its "Run again" to its return code.
async function playOnce(page, options, run, end) {
	const t0 = Date.now();
	await page.waitForFunction(() => window.__splashRecord.fullAt >= 0,
		{ timeout: STEP_TIMEOUT_MS, polling: 50 }).catch(() => {
		fail(run + ": the full picture was never drawn");
	});
	const upAfter = Date.now() - t0;
	await sleep(HOLD_MS);
	if (end.screenshot)
		await page.screenshot({ path: end.screenshot });
	await end.input();
	await page.waitForSelector("#ended:not([hidden])", { timeout: STEP_TIMEOUT_MS }).catch(() => {
		fail(run + ": the page never showed that the program ended");
	});
	const shown = await page.$eval("#result", (e) => e.textContent.trim());
	if (shown !== "Return code: 0")
		fail(run + ": the page shows \"" + shown + "\", not \"Return code: 0\"");
	// The switch back to text mode is drawn after the program has ended.
	await sleep(HOLD_MS);
	if ((await page.evaluate(() => window.__splashRecord.keyAt)) < 0)
		fail(run + ": the page never saw the key");
	const frames = path.join(options.out, run + "-frames.bin");
	const saved = await saveFrames(page, end.worker(), frames);
	if (saved.keyAt < 0)
		fail(run + ": no frame came after the key reached the emulator");
	const verdict = judge(options, run, frames, saved.keyAt);
	console.log(run + ": picture up after " + upAfter + " ms; " + saved.count + " frames drawn (" +
		saved.sizes + ") and " + saved.filled + " unchanged put back, key before frame " +
		saved.keyAt + "; " + verdict);
}

async function main() {
	const builds = await import(path.join(__dirname, "../emulators/builds.mjs"));
	CLOCK_AT = builds.builds.dosbox.clock;
	FRAME_MS = builds.framePeriodMs;
	frameStream = await import(path.join(__dirname, "../emulators/frames.mjs"));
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
			fail("usage: splash_page_test.js --page DIR --picture BLOCK --judge FRAME-JUDGE --out DIR");
	if (!fs.existsSync(path.join(options.page, "index.html")))
		fail(options.page + ": no index.html (build the page with make web)");
	fs.mkdirSync(options.out, { recursive: true });
	const started = Date.now();
	const expected = expectedPicture(options.picture);
	const chromium = findChromium();

	const problems = [];
	const served = [];
	const offMachine = [];
	const browserOwn = [];
	const server = await listen(createServer(options.page, (request, status) => {
		served.push(status + " " + request.url);
		if (status !== 200)
			problems.push("the server answered " + status + " to " + request.url);
	}));
	const origin = "http://127.0.0.1:" + server.address().port;
	const trap = await startTrap(origin, offMachine, browserOwn);
	const profile = fs.mkdtempSync(path.join(os.tmpdir(), "splash-chromium-"));
	const args = chromiumArgs(trap);
	let browser = null;
	let page = null;
	try {
		browser = await puppeteer.launch({
			executablePath: chromium, headless: true, userDataDir: profile, args,
			defaultViewport: { width: 640, height: 640 },
		});
		// Requests are watched on the page and its workers; anything else that could
		// fetch for the page would go unwatched.
		browser.on("targetcreated", (t) => {
			if (t.type() === "service_worker" || t.type() === "shared_worker")
				problems.push("the page started a " + t.type() + ": " + t.url());
		});
		page = await browser.newPage();
		page.on("console", (m) => {
			if (m.type() === "error")
				problems.push("console error: " + m.text());
		});
		page.on("pageerror", (e) => problems.push("uncaught in the page: " + e.message));
		// Each run starts a worker of its own.
		const workers = [];
		page.on("workercreated", (w) => {
			workers.push(w);
			w.evaluate(hookWorker, CLOCK_AT).catch((e) =>
				problems.push("could not watch the emulator's worker: " + e.message));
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
				problems.push("request to " + url);
		});
		page.on("requestfailed", (r) => problems.push("request failed: " + r.url() + " " +
			(r.failure() ? r.failure().errorText : "")));
		await page.evaluateOnNewDocument(hookFrames, expected.toString("base64"));
		await page.goto(origin + "/", { waitUntil: "load" });

		const box = await page.$eval("#canvas", (c) => {
			const r = c.getBoundingClientRect();
			return [r.width, r.height];
		});
		if (Math.abs(box[0] * 3 - box[1] * 4) > 4)
			fail("the screen is shown at " + box[0] + "x" + box[1] + ", not 4:3");

		await playOnce(page, options, "key", {
			screenshot: path.join(options.out, "page.png"),
			input: () => page.keyboard.press("Space"),
			worker: lastWorker,
		});

		await page.evaluate(() => {
			const record = window.__splashRecord;
			record.frames = [];
			record.fullAt = -1;
			record.keyAt = -1;
		});
		await page.click("#again");
		await playOnce(page, options, "tap", { input: () => page.click("#canvas"), worker: lastWorker });
	} catch (e) {
		for (const problem of problems)
			console.error("also: " + problem);
		throw e;
	} finally {
		if (browser)
			await browser.close();
		server.close();
		trap.close();
		fs.rmSync(profile, { recursive: true, force: true });
		fs.writeFileSync(path.join(options.out, "served.txt"), served.join("\n") + "\n");
		fs.writeFileSync(path.join(options.out, "browser-own-requests.txt"),
			browserOwn.map((r) => r + "\n").join(""));
	}
	for (const request of offMachine)
		problems.push("request off the machine for the page: " + request);
	if (problems.length > 0)
		fail(problems.join("\n"));
	console.log("page: " + served.length + " requests, all to " + origin + ", none elsewhere (the browser's own, refused: " +
		browserOwn.length + "); " +
		((Date.now() - started) / 1000).toFixed(1) + " s in all");
}

main().catch((e) => {
	console.error(e instanceof TestFailure ? e.message : e);
	process.exit(1);
});
