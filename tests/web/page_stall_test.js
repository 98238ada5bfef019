// The page of `make web` in headless Chromium, from a server that stalls one file: it sends
// half of it and then nothing, or no answer at all. The page must give up once nothing has
// arrived for its deadline (made short here with ?stall-seconds, and its own 15 s once),
// say so with "Try again", and the retry must fetch that file alone and run to its end.
"use strict";

const fs = require("fs");
const http = require("http");
const path = require("path");
const util = require("util");

const root = path.resolve(__dirname, "../..");
const puppeteer = require(path.join(root, "node_modules/puppeteer-core"));
const { createServer } = require(path.join(root, "web/serve.js"));
const { TestFailure, fail, listen, startChromium } = require("./browser.js");

// The page's own deadline, as its sentence gives it.
const DEFAULT_SECONDS = 15;
// The page's timers may run late on a loaded host; never early.
const LATE_MS = 5000;
const RUN_TIMEOUT_MS = 30000;

const STALLS = [
	{ run: "half_of_the_wasm", file: "wdosbox.wasm", half: true, seconds: 2 },
	{ run: "no_answer_for_the_bundle", file: "splash.jsdos", half: false, seconds: 2 },
	{ run: "half_of_the_script_default_deadline", file: "emulators.js", half: true, seconds: null },
];

async function stalledStart(browser, origin, row, stall, asked) {
	const page = await browser.newPage();
	const problems = [];
	page.on("pageerror", (e) => problems.push("uncaught in the page: " + e.message));
	try {
		// A fresh cache: every file is asked of the server.
		await page.setCacheEnabled(false);
		stall.file = "/" + row.file;
		stall.at = 0;
		asked.length = 0;
		await page.goto(origin + "/" + (row.seconds ? "?stall-seconds=" + row.seconds : ""),
			{ waitUntil: "load" });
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
		await page.click("#again");
		await page.waitForFunction(() => /SPLASH\.EXE is running/.test(
			document.getElementById("status").textContent), { timeout: RUN_TIMEOUT_MS });
		await page.keyboard.press("Space");
		await page.waitForFunction(() => document.getElementById("message").textContent === "Return code 0" &&
			!document.getElementById("again").hidden, { timeout: RUN_TIMEOUT_MS }).catch(() => {
			fail(row.run + ": the retry did not run to its return code");
		});
		const again = asked.slice(before.length);
		if (again.join() !== "/" + row.file)
			fail(row.run + ": the retry asked for " + JSON.stringify(again) + ", not " + row.file + " alone");
		if (problems.length)
			fail(problems.join("\n"));
		console.log(row.run + ": \"" + shown.message + "\" " + endedAfter + " ms after the stall; " +
			"the retry asked for " + again.join(", ") + " and ran to return code 0");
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
	const stall = { file: null, at: 0, held: [] };
	const asked = [];
	const server = http.createServer(function (request, response) {
		const url = new URL(request.url, "http://localhost").pathname;
		asked.push(url);
		if (url !== stall.file)
			return serveFile(request, response);
		const row = STALLS.find((r) => "/" + r.file === url);
		stall.held.push(response);
		if (!row.half) {
			stall.at = Date.now();
			return;
		}
		const whole = fs.readFileSync(path.join(options.page, row.file));
		response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": whole.length });
		response.write(whole.subarray(0, whole.length >> 1), () => (stall.at = Date.now()));
	});
	await listen(server);
	const origin = "http://127.0.0.1:" + server.address().port;
	const offMachine = [];
	const closeHeld = () => stall.held.splice(0).forEach((r) => r.destroy());
	const { browser, close } = await startChromium(puppeteer, server, origin, offMachine, [],
		{ width: 640, height: 640 });
	try {
		for (const row of STALLS) {
			await stalledStart(browser, origin, row, stall, asked);
			closeHeld();
		}
	} finally {
		closeHeld();
		await close();
	}
	if (offMachine.length)
		fail("requests off the machine: " + offMachine.join(", "));
	console.log(STALLS.length + " passed, 0 failed");
}

main().catch((e) => {
	console.error(e instanceof TestFailure ? e.message : e);
	process.exit(1);
});
