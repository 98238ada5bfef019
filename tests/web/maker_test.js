// SPDX-License-Identifier: GPL-3.0-or-later
// The page's picture maker in headless Chromium, fed files as a user gives them: a screen
// PNG of at most 256 colours gives the very SPLASH.EXE `make PICTURE=that.png exe` builds,
// a JPEG with an EXIF orientation comes out upright, a transparent PNG gets the background
// as entry 0, a bad file gets a message and leaves the loaded splash playable, and the
// downloads read back are what picblock accepts, the 4:3 PNG among them. Its summary words a
// picture's turn and profile as picblock does; a picture dragged over a laptop-sized page is
// told where to drop on the screen, and refused there; the last splash made comes back in a
// new page until the built-in picture is asked for. No request carries the picture, and none
// goes anywhere but the page's own server.
// Usage: maker_test.js --page DIR --source DIR --exe SPLASH.EXE --picblock PICBLOCK --out DIR
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const util = require("util");

const root = path.resolve(__dirname, "../..");
const puppeteer = require(path.join(root, "node_modules/puppeteer-core"));
const { createServer } = require(path.join(root, "web/serve.js"));
const { TestFailure, fail, listen, startChromium, sleep, VIEWPORT } =
	require("./browser.js");

const STEP_TIMEOUT_MS = 60000;
const BACKGROUND = 0x204060;
// The page scales with its own resizer; its PSNR must still come close to picblock's.
const MAX_PSNR_GAP_DB = 0.3;
// The laptop window's size as the messages name it.
const LAPTOP_SIZE = VIEWPORT.laptop.width + "x" + VIEWPORT.laptop.height;

let facts;
let options;

function run(command, args, what) {
	const done = childProcess.spawnSync(command, args, { encoding: "utf8" });
	if (done.error || done.status !== 0)
		fail(what + " failed (" + (done.error ? done.error.message : "exit " + done.status) + "): " +
			(done.stdout + done.stderr).trim());
	return done.stdout.trim();
}

// The command runs in a process group of its own, ended whole (a build's compilers too) if this
// test ends first, however it ends.
function runAsync(command, args, log) {
	return new Promise(function (resolve) {
		const out = fs.openSync(log, "w");
		const child = childProcess.spawn(command, args, { stdio: ["ignore", out, out], detached: true });
		const end = () => {
			try {
				process.kill(-child.pid, "SIGKILL");
			} catch (e) {
				// already ended
			}
		};
		process.once("exit", end);
		const ended = (why) => {
			process.removeListener("exit", end);
			resolve(why);
		};
		child.on("error", (e) => ended("did not start: " + e.message));
		child.on("exit", (code) => ended(code === 0 ? null : "exit " + code + ", see " + log));
	});
}

// An 8-bit component as the import rounds it to the DAC's 6 bits.
const to6 = (v) => Math.floor((v * facts.dacMax + 127) / 255);

// A block unlike any made by fitting: every index used, the palette out of any order the
// import would choose, two entries alike; its PNG export is an indexed screen-sized PNG.
function writeIndexedFixture(file) {
	const block = Buffer.alloc(facts.pictureBlockBytes);
	const pixels = facts.screenPixels;
	for (let y = 0; y < facts.screenHeight; y++)
		for (let x = 0; x < facts.screenWidth; x++)
			block[y * facts.screenWidth + x] = (x * 7 + (y >> 2) * 13) & 255;
	const levels = facts.dacMax + 1;
	for (let i = 0; i < facts.dacEntries; i++) {
		block[pixels + i * 3] = (i * 37) % levels;
		block[pixels + i * 3 + 1] = (i * 11 + 5) % levels;
		block[pixels + i * 3 + 2] = facts.dacMax - (i % levels);
	}
	block.copy(block, pixels + 200 * 3, pixels + 10 * 3, pixels + 11 * 3);
	fs.writeFileSync(file + ".bin", block);
	run(options.picblock, ["export", file + ".bin", file], "picblock export");
}

// An upright 2000x1500 picture, red above blue, stored turned a quarter to the left with
// EXIF orientation 6 (turn right to show): only a decoder that reads it sees it upright.
// Large enough to be decoded at a reduced size, which takes the orientation into account.
function writeTurnedJpeg(file) {
	const stored = file + ".plain.jpg";
	run("convert", ["-size", "2000x750", "xc:#e00000", "-size", "2000x750", "xc:#0000e0", "-append",
		"-rotate", "-90", "-quality", "95", stored], "convert");
	fs.writeFileSync(file, withOrientation(fs.readFileSync(stored), 6));
}

// A JPEG with an APP1 segment put first: "Exif", a little-endian TIFF header, one IFD entry,
// Orientation (0112h).
function withOrientation(jpeg, orientation) {
	const tiff = Buffer.from([0x49, 0x49, 0x2a, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00,
		0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, orientation, 0x00, 0x00, 0x00,
		0x00, 0x00, 0x00, 0x00]);
	const body = Buffer.concat([Buffer.from("Exif\0\0", "latin1"), tiff]);
	const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 255]), body]);
	return Buffer.concat([jpeg.subarray(0, 2), app1, jpeg.subarray(2)]);
}

// Pictures whose way upright and to sRGB picblock words, made from `from`: each row a name,
// ImageMagick's arguments and an EXIF orientation to put in (JPEG), or none.
const ICC = "/usr/share/color/icc";
const WAY_PICTURES = [
	["adobe-turned.jpg", ["-profile", ICC + "/colord/AdobeRGB1998.icc"], 8],
	["mirrored.jpg", [], 2],
	["prophoto.png", ["-profile", ICC + "/colord/ProPhotoRGB.icc"]],
	["grey-profile-on-rgb.jpg", ["-profile", ICC + "/Gray-CIE_L.icc"]],
	["cmyk.jpg", ["-colorspace", "CMYK"]],
];

function writeWayPictures(from, out) {
	return WAY_PICTURES.map(([name, args, orientation]) => {
		const file = path.join(out, name);
		run("convert", [from, ...args, file], "convert " + name);
		if (orientation)
			fs.writeFileSync(file, withOrientation(fs.readFileSync(file), orientation));
		return file;
	});
}

// The lines of a summary up to its colours and PSNR, which the page's own resizer moves.
const wayWords = (said) => said.replace(/, \d+ colours .*$/s, "");

// Each picture's summary on the page says what picblock's import report says of it: the
// turn, the profile brought to sRGB, the note on a profile that cannot be used.
async function checkWayWords(page, files) {
	for (const file of files) {
		const name = path.basename(file);
		const said = await give(page, file);
		const cli = run(options.picblock, ["import", file, file + ".bin"], "picblock import " + name)
			.split(file).join(name);
		if (said.problem || wayWords(said.figures) !== wayWords(cli))
			fail(name + ": the page says " + JSON.stringify(said.problem || said.figures) + ", picblock " +
				JSON.stringify(cli));
		console.log(name + ": " + JSON.stringify(wayWords(said.figures)) + ", as picblock says it");
	}
}

// picblock's import of a file with a fitting: its report, or its refusal as the page words
// it (after the file's name, without the tool's).
function picblockSays(file, fit) {
	const done = childProcess.spawnSync(options.picblock, ["import", "--fit", fit, file, file + ".bin"],
		{ encoding: "utf8" });
	const named = (text) => text.trim().split(file).join(path.basename(file));
	return done.status === 0 ? { figures: named(done.stdout) } : { problem: named(done.stderr).replace(/^picblock: /, "") };
}

// Files where the page once decided on its own, each taken or refused as picblock takes or
// refuses it, in its words: a strip covering the screen (cropped before it is scaled), an
// EXIF orientation outside 1 to 8, a screen PNG whose pixel data fails its CRC, damaged
// JPEGs the browser would conceal, animations whose left-out frames are said.
async function checkAsPicblock(page, rows) {
	for (const [file, fit] of rows) {
		const name = path.basename(file);
		await page.click("input[name=maker-fit][value=" + fit + "]");
		const started = Date.now();
		const said = await give(page, file);
		const ms = Date.now() - started;
		const cli = picblockSays(file, fit);
		const same = cli.problem !== undefined ? said.problem.startsWith(cli.problem) :
			!said.problem && wayWords(said.figures) === wayWords(cli.figures);
		if (!same)
			fail(name + ", " + fit + ": the page says " + JSON.stringify(said.problem || said.figures) +
				", picblock " + JSON.stringify(cli.problem || cli.figures));
		console.log(name + ", " + fit + ": " + JSON.stringify(said.problem || wayWords(said.figures)) +
			" in " + ms + " ms, as picblock says it");
	}
	await page.click("input[name=maker-fit][value=contain]");
}

// A 320x200 indexed PNG, its pixel data's checksum wrong.
function writeBadCrcPng(file) {
	const zlib = require("zlib");
	const w = facts.screenWidth, h = facts.screenHeight;
	const raw = Buffer.alloc((w + 1) * h);
	for (let y = 0; y < h; y++)
		for (let x = 0; x < w; x++)
			raw[y * (w + 1) + 1 + x] = (x + y) & 255;
	const chunk = (type, body, bad) => {
		const head = Buffer.alloc(4);
		head.writeUInt32BE(body.length);
		const typed = Buffer.concat([Buffer.from(type, "latin1"), body]);
		const crc = Buffer.alloc(4);
		crc.writeUInt32BE((crc32(typed) ^ (bad ? 1 : 0)) >>> 0);
		return Buffer.concat([head, typed, crc]);
	};
	const ihdr = Buffer.alloc(13);
	ihdr.writeUInt32BE(w, 0);
	ihdr.writeUInt32BE(h, 4);
	ihdr.set([8, 3, 0, 0, 0], 8);
	const palette = Buffer.alloc(facts.dacBytes);
	for (let i = 0; i < facts.dacBytes; i++)
		palette[i] = i / 3;
	fs.writeFileSync(file, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
		chunk("IHDR", ihdr), chunk("PLTE", palette), chunk("IDAT", zlib.deflateSync(raw), true),
		chunk("IEND", Buffer.alloc(0))]));
}

// An RGB PNG, each sample sample(x, y, channel), written here in the build tree at zlib's
// fastest: no tool's size limit applies.
function writeRgbPng(file, w, h, sample) {
	const zlib = require("zlib");
	const raw = Buffer.alloc((w * 3 + 1) * h);
	for (let y = 0, i = 0; y < h; y++) {
		raw[i++] = 0;
		for (let x = 0; x < w; x++)
			for (let c = 0; c < 3; c++)
				raw[i++] = sample(x, y, c);
	}
	const chunk = (type, body) => {
		const head = Buffer.alloc(4);
		head.writeUInt32BE(body.length);
		const typed = Buffer.concat([Buffer.from(type, "latin1"), body]);
		const crc = Buffer.alloc(4);
		crc.writeUInt32BE(crc32(typed));
		return Buffer.concat([head, typed, crc]);
	};
	const ihdr = Buffer.alloc(13);
	ihdr.writeUInt32BE(w, 0);
	ihdr.writeUInt32BE(h, 4);
	ihdr.set([8, 2, 0, 0, 0], 8);
	fs.writeFileSync(file, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
		chunk("IHDR", ihdr), chunk("IDAT", zlib.deflateSync(raw, { level: 1 })), chunk("IEND", Buffer.alloc(0))]));
}

// Noise: a photograph's size in bytes that grows the core's memory while the file goes in.
function noise() {
	let seed = 1;
	return () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 24;
}

// A photograph-sized picture (a PNG, a JPEG) made on the first try in a tab of its own,
// where the core's memory has not grown yet.
async function checkBigFirstTry(browser, origin, file, format, problems) {
	const page = await browser.newPage();
	page.on("pageerror", (e) => problems.push("uncaught in the page: " + e.message));
	try {
		await page.goto(origin + "/", { waitUntil: "load" });
		await page.waitForFunction(() => !document.getElementById("maker-file").disabled,
			{ timeout: STEP_TIMEOUT_MS }).catch(() => fail("the picture maker never became ready"));
		const started = Date.now();
		const said = await give(page, file);
		const name = path.basename(file);
		const mb = (fs.statSync(file).size / 1e6).toFixed(1);
		if (said.problem || !said.figures.startsWith(name + ": " + format + " "))
			fail(name + " (" + mb + " MB) in a new tab: " + JSON.stringify(said.problem || said.figures));
		console.log(name + " (" + mb + " MB), first try in a new tab: " + said.figures + " in " +
			(Date.now() - started) + " ms");
	} finally {
		await page.close();
	}
}

// A picture picked with the button at a laptop's size and refused: the refusal replaces the
// screen's word at once (no "Decoding the HEIC..." left over it) and the maker's line is in
// view; the next file taken clears it before it is made.
async function checkRefusalInView(page, refusedFile, goodFile) {
	await page.setViewport(LAPTOP);
	await page.evaluate(() => window.scrollTo(0, 0));
	const input = await page.$("#maker-file");
	await input.uploadFile(refusedFile);
	await page.waitForFunction(() => !document.getElementById("maker-problem").hidden,
		{ timeout: STEP_TIMEOUT_MS, polling: 50 }).catch(() => fail(path.basename(refusedFile) + ": no refusal"));
	const seen = await page.evaluate(() => {
		const problem = document.getElementById("maker-problem"), note = document.getElementById("maker-on-screen");
		const r = problem.getBoundingClientRect();
		return { problem: problem.textContent, inView: r.top >= 0 && r.bottom <= innerHeight,
			onScreen: note.checkVisibility() ? note.textContent : "" };
	});
	if (!seen.inView || (seen.onScreen && seen.onScreen !== seen.problem))
		fail(path.basename(refusedFile) + " picked at " + LAPTOP_SIZE + ": " + JSON.stringify(seen) + "; the refusal in view, " +
			"and nothing else over the screen, wanted");
	await input.uploadFile(goodFile);
	await page.waitForFunction(() => document.getElementById("maker-problem").hidden,
		{ timeout: STEP_TIMEOUT_MS, polling: 20 }).catch(() => fail("the refusal stayed up while the next file was read"));
	await page.waitForFunction((name) => document.getElementById("maker-figures").textContent.startsWith(name + ":"),
		{ timeout: STEP_TIMEOUT_MS, polling: 50 }, path.basename(goodFile))
		.catch(() => fail(path.basename(goodFile) + " was not made after the refusal"));
	await page.setViewport({ width: 900, height: 1000 });
	console.log(path.basename(refusedFile) + " picked at " + LAPTOP_SIZE + ": \"" + seen.problem + "\" in view, " +
		(seen.onScreen ? "on the screen too" : "nothing over the screen") + "; gone when the next file was read");
}

// Keyboard only: an arrow on the fitting and Space on Dither remake and play the splash, the
// focus staying on the setting, so the next arrow steps on and never ends the run.
async function checkSettingsKeepFocus(page) {
	const steps = [["input[name=maker-fit][value=contain]", "ArrowDown", "cover to"],
		["input[name=maker-fit][value=cover]", "ArrowDown", "stretch to"],
		["#maker-dither", "Space", "stretch to"], ["#maker-dither", "Space", "stretch to"],
		["input[name=maker-fit][value=stretch]", "ArrowDown", "contain to"]];
	await page.click("input[name=maker-fit][value=contain]");
	await page.waitForFunction(() => document.getElementById("maker-status").textContent.startsWith("Your splash"),
		{ timeout: STEP_TIMEOUT_MS, polling: 50 });
	for (const [selector, key, words] of steps) {
		await page.focus(selector);
		const before = await page.evaluate(() => {
			document.getElementById("maker-figures").textContent = "";
			return { runs: window.__workersStarted };
		});
		await page.keyboard.press(key);
		await page.waitForFunction((words) => document.getElementById("maker-figures").textContent.includes(words),
			{ timeout: STEP_TIMEOUT_MS, polling: 50 }, words).catch(() => fail(key + " on " + selector + " did not remake " +
			"the splash with \"" + words + "\""));
		// The new run's own frames: its worker started, and frames drawn since.
		const frames = await page.waitForFunction((n) => window.__workersStarted > n && window.__framesDrawn,
			{ timeout: STEP_TIMEOUT_MS, polling: 20 }, before.runs).then((h) => h.jsonValue(),
			() => fail(key + " on " + selector + ": the remade splash never started"));
		await page.waitForFunction((n) => window.__framesDrawn > n + 10 && document.getElementById("panel").hidden,
			{ timeout: STEP_TIMEOUT_MS, polling: 50 }, frames)
			.catch(() => fail(key + " on " + selector + ": the remade splash never played"));
		const after = await page.evaluate(() => ({ focus: document.activeElement.id || document.activeElement.value,
			ended: !document.getElementById("again").hidden }));
		// An arrow moves the focus with the choice, to the fitting now checked.
		const want = await page.$eval(selector, (e) => e.id ||
			document.querySelector("input[name=maker-fit]:checked").value);
		if (after.focus !== want || after.ended)
			fail(key + " on " + selector + ": " + JSON.stringify(after) + "; the focus kept on " + want + " wanted");
	}
	console.log("keyboard: " + steps.map(([, key, words]) => key + " to \"" + words + "\"").join(", ") +
		"; each remade splash played, the focus kept on the setting, the run going on");
}

// The maker's own files failing, each in a sentence a person reads with "Try again" where it
// can help: missing, damaged or stalled under the page's deadline; and no WebAssembly at all.
const LOAD_FAILURES = [
	["/maker_core.wasm", 404, /^The server did not send the picture maker's WebAssembly code \(maker_core\.wasm: 404 /],
	["/maker_core.wasm", "damaged", /^The picture maker's WebAssembly code \(maker_core\.wasm\) arrived damaged: /],
	["/maker_core.wasm", "stall", /^The download of the picture maker's WebAssembly code \(maker_core\.wasm\) stalled: nothing arrived for 2 seconds/],
	["/SPLASH.EXE", "stall", /^The download of the picture maker's SPLASH\.EXE \(SPLASH\.EXE\) stalled: nothing arrived for 2 seconds/],
	["/maker_worker.js", 404, /^The picture maker's worker \(maker_worker\.js, maker_core\.mjs\) could not be loaded\./],
	["/maker_worker.js", "stall", /^The download of the picture maker's worker \(maker_worker\.js, maker_core\.mjs\) stalled/],
	["/maker.js", 404, /^The page could not load the picture maker's scripts \(maker\.js\): the connection failed, or the site was copied without all of its files\. Try again\./],
	["/maker.js", "stall", /^The download of the picture maker's scripts \(maker\.js\) stalled: nothing arrived for 2 seconds/],
	["WebAssembly", "none", /^The picture maker cannot load: it is made of WebAssembly, which this browser does not run\./],
];

async function checkLoadFailures(browser, origin) {
	for (const [file, how, says] of LOAD_FAILURES) {
		const page = await browser.newPage();
		const broken = { on: true };
		try {
			// Every file from the server, not from the service worker's keeping of the last visit.
			await page.setBypassServiceWorker(true);
			await page.setCacheEnabled(false);
			await page.setRequestInterception(true);
			page.on("request", (r) => {
				if (!broken.on || new URL(r.url()).pathname !== file)
					return r.continue();
				if (how === 404)
					return r.respond({ status: 404, contentType: "text/plain", body: "no such file" });
				if (how === "damaged")
					return r.respond({ status: 200, contentType: "application/wasm", body: "\0asm but not really" });
				// "stall": never answered
			});
			if (how === "none")
				await page.evaluateOnNewDocument(() => delete window.WebAssembly);
			await page.goto(origin + "/?stall-seconds=2", { waitUntil: "load" });
			await page.evaluate(() => document.getElementById("maker").dispatchEvent(new Event("pointerdown")));
			const shown = await page.waitForFunction(() => !document.getElementById("maker-problem").hidden && {
				problem: document.getElementById("maker-problem").textContent,
				again: !!document.getElementById("maker-again") && !document.getElementById("maker-again").hidden,
				status: document.getElementById("maker-status").textContent,
			}, { timeout: STEP_TIMEOUT_MS, polling: 100 }).then((h) => h.jsonValue(),
				() => fail(file + " " + how + ": the maker said nothing"));
			if (!says.test(shown.problem) || /Aborted|CompileError|undefined|\[object/.test(shown.problem) ||
			    shown.again !== (how !== "none") || shown.status !== "")
				fail(file + " " + how + ": " + JSON.stringify(shown));
			let retried = "";
			if (how !== "none") {
				broken.on = false;
				await page.click("#maker-again");
				await page.waitForFunction(() => !document.getElementById("maker-file").disabled,
					{ timeout: STEP_TIMEOUT_MS }).catch(() => fail(file + " " + how + ": Try again did not load the maker"));
				retried = "; Try again loaded the maker";
			}
			console.log(file + " " + how + ": \"" + shown.problem + "\"" + retried);
		} finally {
			await page.close();
		}
	}
}

// A call of the core that throws (here out of memory: a file of 2 GB asked room for) leaves
// words for maker_failure, never a bare number for the worker to print as "undefined".
async function checkCoreFailureWords(page) {
	const got = await page.evaluate(() => new Promise(function (resolve) {
		const source = "import makeCore from '" + location.origin + "/maker_core.mjs';" +
			"const q = await makeCore(); const at = q._maker_file(2 ** 31 - 1); const f = q._maker_failure();" +
			"const said = f ? new TextDecoder().decode(q.HEAPU8.subarray(f, q.HEAPU8.indexOf(0, f))) : null;" +
			"postMessage({ at, said });";
		const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })), { type: "module" });
		worker.onmessage = (e) => resolve(e.data);
		worker.onerror = (e) => resolve({ error: e.message || "the worker failed" });
	}));
	if (got.at !== 0 || got.said !== "the picture maker ran out of memory")
		fail("a core call out of memory gave " + JSON.stringify(got) + ", not its words");
	console.log("a core call out of memory: \"" + got.said + "\"");
}

// What the page made last, read from its downloads' blob addresses inside the page.
async function madeFiles(page) {
	return page.evaluate(async function () {
		const read = async (id) => {
			const bytes = new Uint8Array(await (await fetch(document.getElementById(id).href)).arrayBuffer());
			let s = "";
			for (let i = 0; i < bytes.length; i += 0x8000)
				s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
			return btoa(s);
		};
		return { exe: await read("maker-exe"), block: await read("maker-block") };
	}).then((m) => ({ exe: Buffer.from(m.exe, "base64"), block: Buffer.from(m.block, "base64") }));
}

// Gives the page a file and waits for its figures line or its message.
async function give(page, file) {
	const name = path.basename(file);
	await page.evaluate(() => {
		document.getElementById("maker-figures").textContent = "";
		document.getElementById("maker-problem").hidden = true;
	});
	const input = await page.$("#maker-file");
	await input.uploadFile(file);
	await page.waitForFunction((name) =>
		document.getElementById("maker-figures").textContent.startsWith(name + ":") ||
		!document.getElementById("maker-problem").hidden, { timeout: STEP_TIMEOUT_MS, polling: 50 }, name)
		.catch(() => fail(name + ": the page showed neither figures nor a message"));
	return page.evaluate(() => ({
		figures: document.getElementById("maker-figures").textContent,
		problem: document.getElementById("maker-problem").hidden ? "" :
			document.getElementById("maker-problem").textContent,
	}));
}

// PNG's chunk checksum (Node 18's zlib has none).
function crc32(bytes) {
	let c = ~0;
	for (const b of bytes) {
		c ^= b;
		for (let k = 0; k < 8; k++)
			c = c >>> 1 ^ (c & 1 ? 0xedb88320 : 0);
	}
	return ~c >>> 0;
}

// While a made splash runs, keys typed in the maker's controls, Tab among them, stay there:
// none reaches DOS, Tab moves the focus and the splash goes on.
async function checkMakerKeys(page) {
	const before = await page.evaluate(() => {
		document.getElementById("maker-dither").focus();
		return window.__keysSent;
	});
	const focused = () => page.evaluate(() => document.getElementById("maker").contains(document.activeElement) ?
		document.activeElement.id : "outside the maker: " + (document.activeElement.id || document.activeElement.tagName));
	await page.keyboard.press("Tab");
	const next = await focused();
	await page.keyboard.down("Shift");
	await page.keyboard.press("Tab");
	await page.keyboard.up("Shift");
	const back = await focused();
	for (const key of ["KeyA", "ArrowDown", "Digit1"])
		await page.keyboard.press(key);
	const after = await page.evaluate(() => ({ sent: window.__keysSent, ended: !document.getElementById("again").hidden }));
	if (next === "maker-dither" || next.startsWith("outside") || back !== "maker-dither")
		fail("Tab and Shift+Tab in the maker went from maker-dither to " + next + " and back to " + back);
	if (after.sent !== before)
		fail("keys typed in the maker reached DOS: " + (after.sent - before) + " key events");
	if (after.ended)
		fail("keys typed in the maker ended the splash");
	console.log("maker keys: Tab to " + next + " and back, a letter, an arrow and a digit, none sent to DOS");
}

// Whether the canvas shows this block's picture, each colour as the DAC shows it.
async function showsBlock(page, block, timeout) {
	const shown = Buffer.alloc(facts.screenPixels * 3);
	const pixels = facts.screenPixels;
	for (let i = 0; i < pixels; i++)
		for (let c = 0; c < 3; c++) {
			const v = block[pixels + block[i] * 3 + c];
			shown[i * 3 + c] = facts.dacTo8bit[v];
		}
	return page.waitForFunction(function (expected, width, height) {
		const canvas = document.getElementById("canvas");
		if (canvas.width !== width || canvas.height !== height)
			return false;
		const want = Uint8Array.from(atob(expected), (c) => c.charCodeAt(0));
		const got = canvas.getContext("2d").getImageData(0, 0, width, height).data;
		for (let i = 0, o = 0; i < want.length; i += 3, o += 4)
			for (let c = 0; c < 3; c++)
				if (Math.abs(got[o + c] - want[i + c]) > 3)
					return false;
		return true;
	}, { timeout, polling: 100 }, shown.toString("base64"), facts.screenWidth, facts.screenHeight)
		.then(() => true, () => false);
}

// The screen PNG as a monitor shows it: 4:3, whole multiples of the screen, each of its
// pixels a block of one colour, the colour of the 320x200 PNG's pixel.
async function checkMonitorPng(page, file) {
	const png = fs.readFileSync(file);
	const width = png.readUInt32BE(16), height = png.readUInt32BE(20);
	if (width * 3 !== height * 4 || width % facts.screenWidth || height % facts.screenHeight)
		fail(file + ": " + width + "x" + height + ", no 4:3 whole multiple of the screen");
	const differ = await page.evaluate(async function () {
		const pixels = async (id) => {
			const bitmap = await createImageBitmap(await (await fetch(document.getElementById(id).href)).blob());
			const c = new OffscreenCanvas(bitmap.width, bitmap.height);
			c.getContext("2d").drawImage(bitmap, 0, 0);
			return { w: bitmap.width, h: bitmap.height,
				d: c.getContext("2d").getImageData(0, 0, bitmap.width, bitmap.height).data };
		};
		const small = await pixels("maker-png"), big = await pixels("maker-monitor");
		const across = big.w / small.w, down = big.h / small.h;
		let differ = 0;
		for (let y = 0; y < big.h; y++)
			for (let x = 0; x < big.w; x++) {
				const o = (y * big.w + x) * 4, i = (Math.floor(y / down) * small.w + Math.floor(x / across)) * 4;
				if (big.d[o] !== small.d[i] || big.d[o + 1] !== small.d[i + 1] || big.d[o + 2] !== small.d[i + 2])
					differ++;
			}
		return differ;
	});
	if (differ > 0)
		fail(file + ": " + differ + " pixels differ from the 320x200 PNG's, scaled by whole blocks");
	console.log("4:3 PNG: " + width + "x" + height + ", every pixel a " + width / facts.screenWidth + "x" +
		height / facts.screenHeight + " block of the screen PNG's");
}

// At a laptop's size the maker is below the fold: a picture dragged over the page shows where
// to drop it on the screen itself, in view, gone when the drag leaves; a refused drop is told
// there too, and in the maker's own line.
const LAPTOP = VIEWPORT.laptop;

async function checkDropInView(page, refusedFile) {
	await page.setViewport(LAPTOP);
	await page.evaluate(() => window.scrollTo(0, 0));
	const given = { name: path.basename(refusedFile), base64: fs.readFileSync(refusedFile).toString("base64") };
	const drag = (type) => page.evaluate((type, given) => {
		const data = new DataTransfer();
		data.items.add(new File([Uint8Array.from(atob(given.base64), (c) => c.charCodeAt(0))], given.name,
			{ type: "image/gif" }));
		document.getElementById("canvas").dispatchEvent(new DragEvent(type,
			{ dataTransfer: data, bubbles: true, cancelable: true }));
	}, type, given);
	const seen = () => page.evaluate(() => {
		const note = document.getElementById("maker-on-screen");
		const r = note.getBoundingClientRect(), s = document.getElementById("screen").getBoundingClientRect();
		const box = document.getElementById("maker-drop").getBoundingClientRect();
		return { shown: note.checkVisibility(), text: note.textContent,
			onScreen: r.top >= s.top && r.bottom <= s.bottom && r.left >= s.left && r.right <= s.right,
			inView: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth && r.height > 0,
			boxInView: box.bottom <= innerHeight,
			problem: document.getElementById("maker-problem").textContent };
	});
	await drag("dragenter");
	await drag("dragover");
	const over = await seen();
	if (!over.shown || !over.onScreen || !over.inView || !/Drop the picture/.test(over.text))
		fail("a picture dragged over the page at " + LAPTOP_SIZE + ": " + JSON.stringify(over) +
		     "; where to drop it shown on the screen, in view, wanted");
	await drag("dragleave");
	const left = await seen();
	if (left.shown)
		fail("the drag left the page, but the screen still shows " + JSON.stringify(left.text));
	await drag("dragenter");
	await drag("drop");
	await page.waitForFunction(() => document.getElementById("maker-on-screen").className === "problem",
		{ timeout: STEP_TIMEOUT_MS, polling: 50 }).catch(() => fail(given.name + " dropped: no refusal on the screen"));
	const refused = await seen();
	if (!refused.shown || !refused.inView || !refused.text.startsWith(given.name + " is not") ||
	    refused.problem !== refused.text)
		fail(given.name + " dropped at " + LAPTOP_SIZE + ": " + JSON.stringify(refused) + "; its refusal on the " +
		     "screen, in view, as the maker's line says it, wanted");
	console.log("drop at " + LAPTOP_SIZE + ": \"" + over.text + "\" on the screen (the maker's drop box " +
		(over.boxInView ? "in view too" : "below the fold") + "), gone when the drag left; refused there: \"" +
		refused.text + "\"");
}

// The last splash made comes back in a new page of the browser, with its settings (the
// form's defaults otherwise), its files and on the screen; the built-in picture comes back from
// its button, and then nothing is kept.
async function checkKept(browser, page, origin, baseExe, problems) {
	const settings = () => page.evaluate(() => ({
		fit: document.querySelector("input[name=maker-fit]:checked").value,
		background: document.getElementById("maker-background").value,
		dither: document.getElementById("maker-dither").checked,
	}));
	const made = await madeFiles(page);
	const madeWith = await settings();
	const figures = await page.$eval("#maker-figures", (e) => e.textContent);
	await page.close();
	page = await browser.newPage();
	page.on("console", (m) => m.type() === "error" && problems.push("console error: " + m.text()));
	page.on("pageerror", (e) => problems.push("uncaught in the page: " + e.message));
	try {
		await page.goto(origin + "/", { waitUntil: "load" });
		await page.waitForFunction((figures) => document.getElementById("maker-figures").textContent === figures &&
			!document.getElementById("maker-monitor").hidden, { timeout: STEP_TIMEOUT_MS, polling: 50 }, figures)
			.catch(() => fail("a new page did not bring back the splash made last: " + figures));
		const back = await madeFiles(page);
		const backWith = await settings();
		if (!back.exe.equals(made.exe) || JSON.stringify(backWith) !== JSON.stringify(madeWith))
			fail("the splash brought back is not the one made: settings " + JSON.stringify(backWith) +
			     ", made with " + JSON.stringify(madeWith) + (back.exe.equals(made.exe) ? "" : ", another SPLASH.EXE"));
		if (!(await showsBlock(page, made.block, STEP_TIMEOUT_MS)))
			fail("the splash brought back never showed its picture");
		const status = await page.$eval("#maker-status", (e) => e.textContent);
		await page.click("#maker-builtin");
		const builtIn = baseExe.subarray(facts.blockOffset, facts.blockOffset + facts.pictureBlockBytes);
		if (!(await showsBlock(page, builtIn, STEP_TIMEOUT_MS)))
			fail("after \"Back to the built-in picture\" the built-in picture never showed");
		const after = await page.evaluate(async () => ({
			offered: !document.getElementById("maker-downloads").hidden,
			button: !document.getElementById("maker-builtin").hidden,
			kept: (await (await import("./kept_splash.mjs")).kept()) !== undefined,
		}));
		if (after.offered || after.button || after.kept)
			fail("after \"Back to the built-in picture\": " + JSON.stringify(after));
		console.log("kept: a new page brought back " + JSON.stringify(figures) + " with " + JSON.stringify(madeWith) +
			" (\"" + status + "\"); back to the built-in picture, nothing kept");
	} finally {
		await page.close();
	}
}

async function downloadAll(page, client, dir) {
	fs.rmSync(dir, { recursive: true, force: true });
	fs.mkdirSync(dir, { recursive: true });
	await client.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir });
	const names = [];
	await page.waitForSelector("#maker-monitor:not([hidden])", { timeout: STEP_TIMEOUT_MS })
		.catch(() => fail("no 4:3 PNG of the screen offered"));
	for (const id of ["maker-exe", "maker-block", "maker-png", "maker-monitor"]) {
		names.push(await page.$eval("#" + id, (a) => a.download));
		await page.click("#" + id);
	}
	const started = Date.now();
	while (!names.every((n) => fs.existsSync(path.join(dir, n)))) {
		if (Date.now() - started > STEP_TIMEOUT_MS)
			fail("downloads never arrived: " + names.join(", ") + " (found: " + fs.readdirSync(dir).join(", ") + ")");
		await sleep(100);
	}
	await sleep(200);
	return names.map((n) => path.join(dir, n));
}

async function main() {
	({ values: options } = util.parseArgs({
		options: {
			page: { type: "string" }, source: { type: "string" }, exe: { type: "string" },
			picblock: { type: "string" }, out: { type: "string" },
		},
	}));
	for (const name of ["page", "source", "exe", "picblock", "out"])
		if (!options[name])
			fail("usage: maker_test.js --page DIR --source DIR --exe SPLASH.EXE --picblock PICBLOCK --out DIR");
	// The headers' facts and the EXE's, as the page has them.
	facts = { ...(await import(path.join(__dirname, "../wasm/facts.mjs"))).facts,
		...await import(path.join(path.resolve(options.page), "exe_facts.mjs")) };
	const out = path.resolve(options.out);
	fs.mkdirSync(out, { recursive: true });
	const started = Date.now();

	const indexed = path.join(out, "screen-indexed.png");
	writeIndexedFixture(indexed);
	// Screen PNGs of each kind the page reads itself, as ImageMagick writes them: the name
	// says the colour type, depth and interlacing of the file made.
	const gradient = path.join(out, "gradient.png");
	run("convert", ["-size", facts.screenWidth + "x" + facts.screenHeight, "gradient:red-blue", "-swirl", "120", gradient], "convert");
	const screens = [
		["screen-rgb8.png", indexed, ["-define", "png:color-type=2"]],
		["screen-rgb8-interlaced.png", indexed, ["-interlace", "PNG", "-define", "png:color-type=2"]],
		["screen-indexed8-interlaced.png", indexed, ["-interlace", "PNG", "-define", "png:color-type=3"]],
		["screen-indexed4.png", gradient, ["-colors", "16", "-define", "png:bit-depth=4", "-define", "png:color-type=3"]],
		["screen-grey8.png", gradient, ["-colorspace", "Gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8"]],
		["screen-rgb16.png", gradient, ["-colors", "200", "-depth", "16", "-define", "png:color-type=2"]],
		["screen-rgba16-opaque.png", gradient, ["-colors", "200", "-alpha", "on", "-define", "png:color-type=6"]],
		["screen-greyalpha16-opaque.png", gradient, ["-colorspace", "Gray", "-colors", "100", "-alpha", "on",
			"-define", "png:color-type=4"]],
	].map(([name, from, args]) => {
		run("convert", [from, ...args, path.join(out, name)], "convert " + name);
		return path.join(out, name);
	});
	const turned = path.join(out, "turned.jpg");
	writeTurnedJpeg(turned);
	const transparent = path.join(out, "transparent.png");
	run("convert", ["-size", "300x200", "xc:none", "-fill", "#ff8000", "-draw", "circle 150,100 150,20",
		transparent], "convert");
	// Lanczos-sized without a box shrink first, so the fitting needs memory of its own.
	const photo = path.join(out, "photo.jpg");
	run("convert", ["-seed", "1", "-size", "1270x790", "gradient:orange-navy", "-swirl", "200", "-attenuate", "0.5",
		"+noise", "Gaussian", "-quality", "92", photo], "convert");
	const broken = path.join(out, "broken.jpg");
	fs.writeFileSync(broken, fs.readFileSync(turned).subarray(0, 600));
	// Cut in its scan: the browser would show the rest grey, libjpeg says the damage.
	const cutPhoto = path.join(out, "cut-photo.jpg");
	const photoBytes = fs.readFileSync(photo);
	fs.writeFileSync(cutPhoto, photoBytes.subarray(0, Math.floor(photoBytes.length * 0.6)));
	// An end marker halfway through its scan: the rest of the data is cut off.
	const damagedPhoto = path.join(out, "damaged-photo.jpg");
	const damagedBytes = Buffer.from(photoBytes);
	damagedBytes.set([0xff, 0xd9], Math.floor(photoBytes.length / 2));
	fs.writeFileSync(damagedPhoto, damagedBytes);
	const strip = path.join(out, "strip-20000x1.png");
	writeRgbPng(strip, 20000, 1, (x, y, c) => c === 0 ? 255 - (x * 255 / 19999 | 0) : c === 2 ? x * 255 / 19999 | 0 : 0);
	const oddTurn = path.join(out, "orientation-9.jpg");
	fs.writeFileSync(oddTurn, withOrientation(fs.readFileSync(turned + ".plain.jpg"), 9));
	const badCrc = path.join(out, "bad-crc-320x200.png");
	writeBadCrcPng(badCrc);
	const animated = path.join(out, "animated.gif");
	run("convert", ["-delay", "10", "-size", "64x48", "xc:red", "xc:green", "xc:blue", animated], "convert");
	const animatedWebp = path.join(out, "animated.webp");
	run("img2webp", ["-loop", "0", "-lossless", gradient, indexed, "-o", animatedWebp], "img2webp");
	const big = path.join(out, "big-2400x2200.png");
	writeRgbPng(big, 2400, 2200, noise());
	// A phone's 48 MP photograph: colour noise, as a JPEG of some 57 MB.
	const phone = path.join(out, "phone-8000x6000.jpg");
	for (const band of ["r", "g", "b"])
		run("vips", ["gaussnoise", path.join(out, band + ".v"), "8000", "6000", "--mean", "128", "--sigma", "60"], "vips");
	run("vips", ["bandjoin", ["r", "g", "b"].map((b) => path.join(out, b + ".v")).join(" "), phone + "[Q=90]"], "vips");
	for (const band of ["r", "g", "b"])
		fs.rmSync(path.join(out, band + ".v"));

	// `make PICTURE=screen-indexed.png exe`, as its configure and build steps.
	const refBuild = path.join(out, "reference-build");
	const reference = runAsync("bash", ["-c",
		"cmake -S \"$1\" -B \"$2\" -DSPLASH_PICTURE=\"$3\" && cmake --build \"$2\" -j 2 --target splash_exe",
		"build", options.source, refBuild, indexed], path.join(out, "reference-build.log"));

	const problems = [];
	const served = [];
	const offMachine = [];
	const browserOwn = [];
	const pageFiles = new Set(fs.readdirSync(options.page));
	const server = await listen(createServer(options.page, (request, status) => {
		served.push(request.method + " " + status + " " + request.url);
		// A second page of the same browser revalidates what the first fetched.
		if (status !== 200 && status !== 304)
			problems.push("the server answered " + status + " to " + request.method + " " + request.url);
		// Only the page's own files are asked for: nothing of the picture rides on a request.
		const name = decodeURIComponent(new URL(request.url, "http://x").pathname).replace(/^\//, "");
		if (name !== "" && !pageFiles.has(name))
			problems.push("a request for something the page does not hold: " + request.url);
	}));
	const origin = "http://127.0.0.1:" + server.address().port;
	const { browser, close } = await startChromium(puppeteer, server, origin, offMachine, browserOwn,
		{ width: 900, height: 1000 });
	try {
		const page = await browser.newPage();
		const client = await page.createCDPSession();
		page.on("console", (m) => {
			if (m.type() === "error")
				problems.push("console error: " + m.text());
		});
		page.on("pageerror", (e) => problems.push("uncaught in the page: " + e.message));
		page.on("request", (r) => {
			const url = r.url();
			if (!url.startsWith(origin + "/") && !url.startsWith("blob:" + origin + "/") && !url.startsWith("data:"))
				problems.push("request to " + url);
			if (r.method() !== "GET" || r.postData())
				problems.push(r.method() + " request with a body to " + url);
		});
		// Counts the frames the page draws, so a new run can be told from the last one's picture.
		// And the keys it sends the emulator's worker.
		await page.evaluateOnNewDocument(() => {
			window.__framesDrawn = 0;
			const put = CanvasRenderingContext2D.prototype.putImageData;
			CanvasRenderingContext2D.prototype.putImageData = function (...args) {
				window.__framesDrawn++;
				return put.apply(this, args);
			};
			window.__keysSent = 0;
			// Each run starts a worker of its own: a new run is told by its count.
			window.__workersStarted = 0;
			const PageWorker = window.Worker;
			window.Worker = function (...args) {
				window.__workersStarted++;
				return new PageWorker(...args);
			};
			window.Worker.prototype = PageWorker.prototype;
			const post = Worker.prototype.postMessage;
			Worker.prototype.postMessage = function (message, ...rest) {
				if (message && message.name === "wc-add-key")
					window.__keysSent++;
				return post.call(this, message, ...rest);
			};
		});
		await page.goto(origin + "/", { waitUntil: "load" });
		await page.waitForFunction(() => !document.getElementById("maker-file").disabled,
			{ timeout: STEP_TIMEOUT_MS }).catch(() => fail("the picture maker never became ready"));
		const baseExe = fs.readFileSync(options.exe);

		// Screen PNGs: the indexed one checked against a whole build of it, the RGB one
		// against picblock's import of it patched into this build's EXE.
		let said = await give(page, indexed);
		if (said.problem)
			fail("screen-indexed.png: " + said.problem);
		const fromIndexed = await madeFiles(page);
		const downloaded = await downloadAll(page, client, path.join(out, "downloads"));
		const refFailed = await reference;
		if (refFailed)
			fail("the reference build failed: " + refFailed);
		const refExe = fs.readFileSync(path.join(refBuild, "SPLASH.EXE"));
		if (!fromIndexed.exe.equals(refExe))
			fail("screen-indexed.png: the page's SPLASH.EXE differs from make PICTURE=that.png exe's");
		const [dlExe, dlBlock, dlPng, dlMonitor] = downloaded;
		if (!fs.readFileSync(dlExe).equals(refExe))
			fail(dlExe + ": the downloaded SPLASH.EXE differs from make PICTURE=that.png exe's");
		const checked = run(options.picblock, ["check", dlBlock], "picblock check of the downloaded block");
		if (!fs.readFileSync(dlBlock).equals(refExe.subarray(facts.blockOffset, facts.blockOffset + facts.pictureBlockBytes)))
			fail(dlBlock + ": the downloaded block is not the one in SPLASH.EXE");
		const png = fs.readFileSync(dlPng);
		if (png.readUInt32BE(16) !== facts.screenWidth || png.readUInt32BE(20) !== facts.screenHeight)
			fail(dlPng + ": not a " + facts.screenWidth + "x" + facts.screenHeight + " PNG");
		await checkMonitorPng(page, dlMonitor);
		console.log("screen-indexed.png: " + said.figures + "; SPLASH.EXE equal to make PICTURE=that.png exe's; " +
			"downloads read back, picblock check: " + checked.split("\n")[0]);
		if (!(await showsBlock(page, fromIndexed.block, STEP_TIMEOUT_MS)))
			fail("screen-indexed.png: the new splash never showed its picture on the page");

		// The downloaded block given back is built in as it stands.
		said = await give(page, dlBlock);
		if (said.problem || !(await madeFiles(page)).exe.equals(refExe))
			fail(path.basename(dlBlock) + ": the block given back did not give the same SPLASH.EXE: " +
				(said.problem || said.figures));
		console.log(said.figures + "; the same SPLASH.EXE again");

		for (const screen of screens) {
			const name = path.basename(screen);
			said = await give(page, screen);
			const imported = screen.replace(/\.png$/, ".bin");
			run(options.picblock, ["import", screen, imported], "picblock import");
			const expected = Buffer.from(baseExe);
			fs.readFileSync(imported).copy(expected, facts.blockOffset);
			if (said.problem || !(await madeFiles(page)).exe.equals(expected))
				fail(name + ": the page's SPLASH.EXE differs from this build's with picblock's block: " +
					(said.problem || said.figures));
			console.log(said.figures + "; SPLASH.EXE equal to the build's with picblock's block");
		}

		// Upright: red at the top, blue at the bottom, no bands at the sides.
		said = await give(page, turned);
		if (said.problem)
			fail("turned.jpg: " + said.problem);
		const upright = (await madeFiles(page)).block;
		const colourAt = (block, x, y) => {
			const e = block[y * facts.screenWidth + x];
			return Array.from(block.subarray(facts.screenPixels + e * 3, facts.screenPixels + e * 3 + 3));
		};
		const top = colourAt(upright, 160, 20), bottom = colourAt(upright, 160, 180), side = colourAt(upright, 3, 20);
		if (!(top[0] > 40 && top[2] < 20 && bottom[2] > 40 && bottom[0] < 20 && side[0] > 40))
			fail("turned.jpg is not upright: top " + top + ", bottom " + bottom + ", left edge " + side +
				" (" + said.figures + ")");
		console.log("turned.jpg: " + said.figures + "; upright");
		await checkWayWords(page, writeWayPictures(photo, out));
		await checkAsPicblock(page, [[strip, "cover"], [strip, "contain"], [oddTurn, "contain"], [badCrc, "contain"],
			[cutPhoto, "contain"], [damagedPhoto, "contain"], [broken, "contain"], [animated, "contain"], [animatedWebp, "contain"]]);

		// A photograph-like JPEG larger than any before (the quantizer's memory grows), each
		// fitting: the page's PSNR near picblock's for the same file and fitting.
		for (const fit of ["stretch", "cover"]) {
			await page.click("input[name=maker-fit][value=" + fit + "]");
			said = await give(page, photo);
			const m = / PSNR ([0-9.]+) dB/.exec(said.figures);
			const cli = run(options.picblock, ["import", "--fit", fit, photo, path.join(out, "photo-" + fit + ".bin")],
				"picblock import --fit " + fit);
			const c = / PSNR ([0-9.]+) dB/.exec(cli);
			if (!m || !c || !said.figures.includes(fit + " to ") || Math.abs(m[1] - c[1]) > MAX_PSNR_GAP_DB)
				fail("photo.jpg, --fit " + fit + ": the page says \"" + (said.problem || said.figures) +
					"\", picblock \"" + cli + "\"");
			console.log("photo.jpg, " + fit + ": page PSNR " + m[1] + " dB, picblock's " + c[1] + " dB");
		}
		await page.click("input[name=maker-fit][value=contain]");

		// What the browser decodes besides is taken as picblock takes it; a HEIC, which
		// Chromium cannot decode, is said to be that, with picblock named as the way.
		for (const [name, tool, args] of [["photo.webp", "cwebp", ["-quiet", "-q", "90"]],
			["photo.avif", "avifenc", ["--min", "10", "--max", "20"]], ["photo.heic", "heif-enc", ["-q", "90"]]]) {
			const file = path.join(out, name);
			run(tool, [...args, photo, "-o", file], tool);
			said = await give(page, file);
			const cli = run(options.picblock, ["import", file, path.join(out, name + ".bin")], "picblock import " + name);
			const kind = name.endsWith(".webp") ? "WebP" : name.endsWith(".avif") ? "AVIF" : "HEIC";
			if (!cli.includes(": " + kind + " 1270x790"))
				fail(name + ": picblock says \"" + cli + "\"");
			if (kind === "HEIC") {
				if (!/is a HEIC picture, which this browser cannot decode: picblock import takes it/.test(said.problem))
					fail(name + ": the page says \"" + (said.problem || said.figures) + "\"");
				console.log(name + ": \"" + said.problem + "\"");
				continue;
			}
			const m = / PSNR ([0-9.]+) dB/.exec(said.figures || "");
			if (!m || !said.figures.startsWith(name + ": " + kind + " 1270x790") || m[1] < 30)
				fail(name + ": the page says \"" + (said.problem || said.figures) + "\"");
			console.log(name + ": " + said.figures);
		}

		// The background as entry 0, under the transparent corners.
		await page.$eval("#maker-background", (e, value) => {
			e.value = value;
			e.dispatchEvent(new Event("change"));
		}, "#" + BACKGROUND.toString(16).padStart(6, "0"));
		said = await give(page, transparent);
		const made = (await madeFiles(page)).block;
		const bg = [BACKGROUND >> 16, BACKGROUND >> 8 & 255, BACKGROUND & 255].map(to6);
		const entry0 = Array.from(made.subarray(facts.screenPixels, facts.screenPixels + 3));
		if (entry0.join() !== bg.join() || made[0] !== 0 || made[facts.screenPixels - 1] !== 0)
			fail("transparent.png: entry 0 is " + entry0 + " and the corners " + made[0] + ", " +
				made[facts.screenPixels - 1] + ", not the background " + bg + " at entry 0 (" + said.figures + ")");
		const cli = path.join(out, "transparent.bin");
		run(options.picblock, ["import", "--background", BACKGROUND.toString(16).padStart(6, "0"), transparent, cli],
			"picblock import --background");
		if (fs.readFileSync(cli).subarray(facts.screenPixels, facts.screenPixels + 3).join() !== bg.join())
			fail("picblock's entry 0 for transparent.png is not the background either");
		console.log("transparent.png: " + said.figures + "; entry 0 is the background, as picblock's");
		if (!(await showsBlock(page, made, STEP_TIMEOUT_MS)))
			fail("transparent.png: the new splash never showed its picture on the page");

		// Bad files: a message each, nothing new offered, the loaded splash still playable.
		const empty = path.join(out, "empty.png");
		fs.writeFileSync(empty, "");
		const notPicture = path.join(out, "notes.gif");
		fs.writeFileSync(notPicture, "GIF? no, a shopping list\n");
		// Over picblock's limits, each refused from its header (no pixel data follows).
		const pngHead = (w, h, interlace) => {
			const ihdr = Buffer.alloc(25);
			ihdr.writeUInt32BE(13, 0);
			ihdr.write("IHDR", 4, "latin1");
			ihdr.writeUInt32BE(w, 8);
			ihdr.writeUInt32BE(h, 12);
			ihdr.set([8, 2, 0, 0, interlace], 16);
			ihdr.writeUInt32BE(crc32(ihdr.subarray(4, 21)), 21);
			return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), ihdr]);
		};
		const huge = path.join(out, "huge.png");
		fs.writeFileSync(huge, pngHead(20000, 15001, 0));
		const wholeHuge = path.join(out, "huge-interlaced.png");
		fs.writeFileSync(wholeHuge, pngHead(10000, 8000, 1));
		// The browser holds every PNG whole, at four bytes a pixel.
		const expectedProblem = new Map([
			[huge, /is 20000x15001, a PNG, which is decoded whole: that needs about 1185 MB, over the limit of 300 MB/],
			[wholeHuge, /is 10000x8000, an interlaced PNG, which is decoded whole: that needs about 346 MB/],
		]);
		for (const bad of [broken, empty, notPicture, huge, wholeHuge]) {
			said = await give(page, bad);
			if (!said.problem)
				fail(path.basename(bad) + ": no message but figures: " + said.figures);
			if (expectedProblem.has(bad) && !expectedProblem.get(bad).test(said.problem))
				fail(path.basename(bad) + ": the message was \"" + said.problem + "\"");
			const offered = await page.$eval("#maker-downloads", (e) => e.dataset.picture);
			if (offered !== "transparent.png")
				fail(path.basename(bad) + ": the downloads are now of " + offered);
			console.log(path.basename(bad) + ": \"" + said.problem + "\"");
		}
		if (!(await madeFiles(page)).block.equals(made))
			fail("after the bad files the page offers another block");
		// Other settings now remake the loaded picture, not the last bad file. The canvas
		// still shows it from the run before: the new run is told by its frames.
		const framesBefore = await page.evaluate(() => {
			document.getElementById("maker-figures").textContent = "";
			return window.__framesDrawn;
		});
		await page.click("#maker-dither");
		await page.waitForFunction(() => document.getElementById("maker-figures").textContent.startsWith("transparent.png:"),
			{ timeout: STEP_TIMEOUT_MS, polling: 50 }).catch(() => fail("after the bad files, another setting " +
			"did not remake transparent.png: " + JSON.stringify(said)));
		await page.waitForFunction((n) => window.__framesDrawn > n, { timeout: STEP_TIMEOUT_MS, polling: 50 },
			framesBefore).catch(() => fail("after the bad files, the remade transparent.png was never run"));
		if (!(await showsBlock(page, made, STEP_TIMEOUT_MS)))
			fail("after the bad files, the remade transparent.png never showed");
		await checkMakerKeys(page);
		await checkSettingsKeepFocus(page);
		await checkCoreFailureWords(page);
		await page.focus("#canvas");
		await page.keyboard.press("Space");
		await page.waitForSelector("#again:not([hidden])", { timeout: STEP_TIMEOUT_MS })
			.catch(() => fail("after the bad files the splash did not end on a key"));
		const rc = await page.$eval("#message", (e) => e.textContent.trim());
		if (rc !== "Return code 0")
			fail("after the bad files the page shows \"" + rc + "\"");
		await page.click("#again");
		if (!(await showsBlock(page, made, STEP_TIMEOUT_MS)))
			fail("after the bad files, Run again did not show transparent.png's splash");
		console.log("bad files: the splash of transparent.png ended with return code 0 and ran again");

		await checkRefusalInView(page, path.join(out, "photo.heic"), transparent);
		await checkDropInView(page, notPicture);
		await checkKept(browser, page, origin, baseExe, problems);
		await checkBigFirstTry(browser, origin, big, "PNG", problems);
		await checkBigFirstTry(browser, origin, phone, "JPEG", problems);
		await checkLoadFailures(browser, origin);

		// A page whose SPLASH.EXE is not the one the build described patches nothing.
		const altered = path.join(out, "altered-page");
		fs.rmSync(altered, { recursive: true, force: true });
		fs.cpSync(options.page, altered, { recursive: true });
		const exe = fs.readFileSync(path.join(altered, "SPLASH.EXE"));
		exe[4] ^= 1; // the header's page count
		fs.writeFileSync(path.join(altered, "SPLASH.EXE"), exe);
		const alteredServer = await listen(createServer(altered));
		try {
			const other = await browser.newPage();
			await other.goto("http://127.0.0.1:" + alteredServer.address().port + "/", { waitUntil: "load" });
			const refusal = await other.waitForFunction(() => !document.getElementById("maker-problem").hidden &&
				document.getElementById("maker-problem").textContent, { timeout: STEP_TIMEOUT_MS, polling: 50 })
				.then((h) => h.jsonValue(), () => fail("a page with another SPLASH.EXE showed no refusal"));
			if (!(await other.$eval("#maker-file", (e) => e.disabled)))
				fail("a page with another SPLASH.EXE takes pictures: " + refusal);
			console.log("another SPLASH.EXE: \"" + refusal + "\"");
			await other.close();
		} finally {
			alteredServer.close();
		}
	} catch (e) {
		for (const problem of problems)
			console.error("also: " + problem);
		throw e;
	} finally {
		await close();
		fs.writeFileSync(path.join(out, "served.txt"), served.join("\n") + "\n");
	}
	for (const request of offMachine)
		problems.push("request off the machine for the page: " + request);
	if (problems.length > 0)
		fail(problems.join("\n"));
	console.log("maker: " + served.length + " requests, all GETs of the page's own files from " + origin +
		", none elsewhere (the browser's own, refused: " + browserOwn.length + "); " +
		((Date.now() - started) / 1000).toFixed(1) + " s in all");
}

main().catch((e) => {
	console.error(e instanceof TestFailure ? e.message : e);
	process.exit(1);
});
