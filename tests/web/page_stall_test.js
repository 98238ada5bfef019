// SPDX-License-Identifier: GPL-3.0-or-later
// The page of `make web` in headless Chromium, from a server that stalls one file: it sends
// half of it and then nothing, or no answer at all. The page must give up once nothing has
// arrived for its deadline (made short here with ?stall-seconds, and its own 15 s once),
// say so with "Try again", and the retry must fetch that file alone (the page's own scripts: the
// page again) and run to its end. A
// download slow but never still for the deadline must not be given up.
"use strict";

const fs = require("fs");
const http = require("http");
const path = require("path");
const util = require("util");

const root = path.resolve(__dirname, "../..");
const puppeteer = require(path.join(root, "node_modules/puppeteer-core"));
const { createServer } = require(path.join(root, "web/serve.js"));
const { TestFailure, fail, listen, startChromium, LATER_FILE, VIEWPORT, withoutServiceWorker } = require("./browser.js");

// The page's own deadline, as its sentence gives it.
const DEFAULT_SECONDS = 15;
// The page's timers may run late on a loaded host; never early.
const LATE_MS = 5000;
const RUN_TIMEOUT_MS = 30000;

const STALLS = [
	{ run: "half_of_the_wasm", file: "wdosbox.wasm", half: true, seconds: 2 },
	{ run: "no_answer_for_the_bundle", file: "splash.jsdos", half: false, seconds: 2 },
	{ run: "half_of_the_script_default_deadline", file: "emulators.js", half: true, seconds: null },
	// The page's own scripts, a module and one it imports: the retry loads the page again.
	{ run: "no_answer_for_the_page_script", file: "splash.js", half: false, seconds: 2, reload: true },
	{ run: "no_answer_for_a_module_it_imports", file: "zip_check.mjs", half: false, seconds: 2, reload: true },
];
// Slow but moving: after half of the file, a little every half second for twice the deadline,
// then the rest. No deadline may end it.
const SLOW = { run: "slow_but_moving_wasm", file: "wdosbox.wasm", half: true, trickle: 4096, every: 500, seconds: 2 };

async function slowStart(browser, origin, row, stall, asked) {
	const page = await browser.newPage();
	await withoutServiceWorker(page);
	try {
		await page.setCacheEnabled(false);
		stall.file = "/" + row.file;
		asked.length = 0;
		await page.goto(origin + "/?stall-seconds=" + row.seconds, { waitUntil: "load" });
		// Running, or given up.
		await page.waitForFunction(() => /SPLASH\.EXE is running/.test(
			document.getElementById("status").textContent) || !document.getElementById("again").hidden,
		{ timeout: RUN_TIMEOUT_MS * 2 });
		const status = await page.$eval("#status", (e) => e.textContent);
		if (!/SPLASH\.EXE is running/.test(status))
			fail(row.run + ": a download slow but moving was given up: \"" + status + "\"");
		await page.keyboard.press("Space");
		await page.waitForFunction(() => document.getElementById("message").textContent === "Return code 0" &&
			!document.getElementById("again").hidden, { timeout: RUN_TIMEOUT_MS });
		const times = asked.filter((u) => u === "/" + row.file).length;
		if (times !== 1)
			fail(row.run + ": " + row.file + " asked for " + times + " times");
		console.log(row.run + ": " + row.file + " trickled for " + 2 * row.seconds + " s past its half, " +
			"never nothing for " + row.seconds + " s: not given up, ran to return code 0");
	} finally {
		stall.file = null;
		await page.close();
	}
}

async function stalledStart(browser, origin, row, stall, asked) {
	const page = await browser.newPage();
	await withoutServiceWorker(page);
	const problems = [];
	page.on("pageerror", (e) => problems.push("uncaught in the page: " + e.message));
	try {
		// A fresh cache: every file is asked of the server.
		await page.setCacheEnabled(false);
		stall.file = "/" + row.file;
		stall.at = 0;
		asked.length = 0;
		// A page script held back holds the page's load event back with it.
		const going = page.goto(origin + "/" + (row.seconds ? "?stall-seconds=" + row.seconds : ""),
			{ waitUntil: row.reload ? [] : "load", timeout: row.reload ? 0 : 30000 });
		if (!row.reload)
			await going;
		else
			going.catch(() => {});
		// The page's own scripts held back, the emulator's files still load, their progress shown.
		if (row.reload)
			await page.waitForFunction(() => !window.splashStart.arrived &&
				/^Loading the emulator: \d+ % \(/.test(document.getElementById("message").textContent),
			{ timeout: RUN_TIMEOUT_MS, polling: 20 }).catch(() => fail(row.run + ": no progress shown while " +
				row.file + " was held back"));
		await page.waitForSelector("#again:not([hidden])",
			{ timeout: (row.seconds || DEFAULT_SECONDS) * 1000 + RUN_TIMEOUT_MS }).catch(() => {
			fail(row.run + ": no button after the stall");
		});
		const endedAfter = Date.now() - stall.at;
		const shown = await page.evaluate(() => ({
			message: document.getElementById("message").textContent,
			button: document.getElementById("again").textContent,
		}));
		const seconds = row.seconds || DEFAULT_SECONDS;
		const says = "The download of .* \\(" + row.file.replace(".", "\\.") + "\\) stalled: nothing " +
			"arrived for " + seconds + " seconds\\. Check the network and try again\\.";
		if (!new RegExp(says).test(shown.message) || shown.button !== "Try again")
			fail(row.run + ": the stall shows " + JSON.stringify(shown));
		if (endedAfter < seconds * 1000 - 50 || endedAfter > seconds * 1000 + LATE_MS)
			fail(row.run + ": the stall ended " + endedAfter + " ms after nothing more came, its " +
			     "deadline being " + seconds + " s");
		const before = asked.slice();
		stall.file = null;
		if (row.reload)
			await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.click("#again")]);
		else
			await page.click("#again");
		await page.waitForFunction(() => /SPLASH\.EXE is running/.test(
			document.getElementById("status").textContent), { timeout: RUN_TIMEOUT_MS });
		await page.keyboard.press("Space");
		await page.waitForFunction(() => document.getElementById("message").textContent === "Return code 0" &&
			!document.getElementById("again").hidden, { timeout: RUN_TIMEOUT_MS }).catch(() => {
			fail(row.run + ": the retry did not run to its return code");
		});
		// The click on "Try again" is a first use of the page, which loads the maker.
		const again = asked.slice(before.length).filter((u) => !LATER_FILE.test(u));
		if (!row.reload && again.join() !== "/" + row.file)
			fail(row.run + ": the retry asked for " + JSON.stringify(again) + ", not " + row.file + " alone");
		if (problems.length)
			fail(problems.join("\n"));
		console.log(row.run + ": \"" + shown.message + "\" " + endedAfter + " ms after the stall; " +
			"the retry asked for " + again.join(", ") + " and ran to return code 0");
	} finally {
		await page.close();
	}
}

// A module of the page's own that the server does not have: said, and "Try again" loads the
// page again, which runs once the module is back.
async function missingModule(browser, origin, stall) {
	const page = await browser.newPage();
	await withoutServiceWorker(page);
	try {
		stall.missing = "/zip_check.mjs";
		await page.goto(origin + "/", { waitUntil: "load" });
		await page.waitForSelector("#again:not([hidden])", { timeout: RUN_TIMEOUT_MS })
			.catch(() => fail("missing_module: no button"));
		const shown = await page.$eval("#message", (e) => e.textContent);
		if (!/^The server did not send one of the page's own scripts \(zip_check\.mjs: 404\)\. Try again/.test(shown))
			fail("missing_module: the page says \"" + shown + "\"");
		stall.missing = null;
		await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.click("#again")]);
		await page.waitForFunction(() => /SPLASH\.EXE is running/.test(document.getElementById("status").textContent),
			{ timeout: RUN_TIMEOUT_MS }).catch(() => fail("missing_module: the retry did not run"));
		console.log("missing_module: \"" + shown + "\"; the retry ran");
	} finally {
		stall.missing = null;
		await page.close();
	}
}

// Every file but the page itself held back, unanswered: the page's first paint needs none
// of them. Its style is in it, so the screen has its 4:3 shape and the loading line shows.
async function nothingButThePage(browser, origin, stall) {
	const page = await browser.newPage();
	await withoutServiceWorker(page);
	try {
		await page.setCacheEnabled(false);
		stall.allButPage = true;
		page.goto(origin + "/", { waitUntil: [], timeout: 0 }).catch(() => {});
		const seen = await page.waitForFunction(function () {
			const screen = document.getElementById("screen"), message = document.getElementById("message");
			if (screen === null || message === null || document.readyState === "loading")
				return false;
			const box = screen.getBoundingClientRect(), line = message.getBoundingClientRect();
			return { width: box.width, height: box.height, line: line.height > 0 && line.top >= box.top &&
				line.bottom <= box.bottom, text: message.textContent,
			sheets: Array.from(document.styleSheets, (s) => s.href).filter((h) => h !== null) };
		}, { timeout: RUN_TIMEOUT_MS, polling: 50 }).then((h) => h.jsonValue(),
			() => fail("nothing_but_the_page: the page never painted its loading line"));
		if (seen.sheets.length > 0)
			fail("nothing_but_the_page: the page waits for style sheets " + seen.sheets.join(", "));
		if (Math.abs(seen.height - seen.width * 3 / 4) > 2 || !seen.line || !/^Loading the emulator/.test(seen.text))
			fail("nothing_but_the_page: unstyled or no words: " + JSON.stringify(seen));
		console.log("nothing_but_the_page: a " + seen.width.toFixed(0) + " x " + seen.height.toFixed(0) +
			" screen saying \"" + seen.text + "\" with every other file unanswered");
	} finally {
		stall.allButPage = false;
		await page.close();
	}
}

// A browser without WebAssembly: told at once, with no "Try again", and nothing downloaded.
async function noWebAssembly(browser, origin, asked) {
	const page = await browser.newPage();
	await withoutServiceWorker(page);
	try {
		await page.evaluateOnNewDocument(() => delete window.WebAssembly);
		asked.length = 0;
		await page.goto(origin + "/", { waitUntil: "load" });
		await page.waitForFunction(() => /cannot run WebAssembly/.test(document.getElementById("message").textContent),
			{ timeout: RUN_TIMEOUT_MS, polling: 50 }).catch(() => fail("no_webassembly: not said"));
		await new Promise((resolve) => setTimeout(resolve, 1000));
		const shown = await page.evaluate(() => ({ message: document.getElementById("message").textContent,
			button: !document.getElementById("again").hidden }));
		if (shown.button)
			fail("no_webassembly: \"" + shown.message + "\" offers a \"Try again\" that cannot help");
		const emulator = asked.filter((u) => /\/(wdosbox|emulators|splash\.jsdos)/.test(u));
		if (emulator.length > 0)
			fail("no_webassembly: the page downloaded " + emulator.join(", "));
		console.log("no_webassembly: \"" + shown.message + "\", no button, nothing of the emulator downloaded");
	} finally {
		await page.close();
	}
}

async function main() {
	const { values: options } = util.parseArgs({ options: { page: { type: "string" } } });
	if (!options.page)
		fail("usage: page_stall_test.js --page DIR");
	// The page's server, but for the file it is told to stall: its headers and half of it,
	// or nothing, and then silence until the test ends.
	const files = createServer(options.page);
	const serveFile = files.listeners("request")[0];
	const stall = { file: null, missing: null, allButPage: false, at: 0, held: [] };
	const asked = [];
	const server = http.createServer(function (request, response) {
		const url = new URL(request.url, "http://localhost").pathname;
		asked.push(url);
		if (url === stall.missing) {
			response.writeHead(404, { "Content-Type": "text/plain" });
			return response.end("not here");
		}
		if (stall.allButPage && url !== "/") {
			stall.held.push(response);
			return;
		}
		if (url !== stall.file)
			return serveFile(request, response);
		const row = stall.row;
		stall.held.push(response);
		if (!row.half) {
			stall.at = Date.now();
			return;
		}
		const whole = fs.readFileSync(path.join(options.page, row.file));
		response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": whole.length });
		const half = whole.length >> 1;
		response.write(whole.subarray(0, half), () => (stall.at = Date.now()));
		if (!row.trickle)
			return;
		let at = half;
		const step = setInterval(function () {
			const last = Date.now() - stall.at >= 2 * row.seconds * 1000;
			response.write(whole.subarray(at, last ? whole.length : at + row.trickle));
			at += row.trickle;
			if (last) {
				clearInterval(step);
				response.end();
			}
		}, row.every);
	});
	await listen(server);
	const origin = "http://127.0.0.1:" + server.address().port;
	const offMachine = [];
	const closeHeld = () => stall.held.splice(0).forEach((r) => r.destroy());
	const { browser, close } = await startChromium(puppeteer, server, origin, offMachine, [],
		VIEWPORT.square);
	try {
		for (const row of STALLS) {
			stall.row = row;
			await stalledStart(browser, origin, row, stall, asked);
			closeHeld();
		}
		stall.row = SLOW;
		await slowStart(browser, origin, SLOW, stall, asked);
		await missingModule(browser, origin, stall);
		await noWebAssembly(browser, origin, asked);
		await nothingButThePage(browser, origin, stall);
		closeHeld();
	} finally {
		closeHeld();
		await close();
	}
	if (offMachine.length)
		fail("requests off the machine: " + offMachine.join(", "));
	console.log(STALLS.length + 4 + " passed, 0 failed");
}

main().catch((e) => {
	console.error(e instanceof TestFailure ? e.message : e);
	process.exit(1);
});
