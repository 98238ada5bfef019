// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator's WebAssembly in two parts, where the first lacks what a run calls: on a copy
// of the page whose first part holds no function at all, the first run fetches the rest at
// its first call and plays to its return code, said once in the console; the run after it
// gets the rest from the page and says nothing. With the rest missing too, the page says in
// words that the emulator stopped; with only the rest missing from the page as built, the
// runs never notice.
// Usage: emulator_split_test.js --page DIR
"use strict";

const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const util = require("util");

const root = path.resolve(__dirname, "../..");
const puppeteer = require(path.join(root, "node_modules/puppeteer-core"));
const { createServer } = require(path.join(root, "web/serve.js"));
const { TestFailure, fail, listen, sleep, startChromium, withoutServiceWorker, VIEWPORT } = require("./browser.js");

const STEP_TIMEOUT_MS = 60000;
const dist = path.join(root, "node_modules/emulators/dist");
const EARLY = /WebAssembly's rest/;

// Rows: first, whether the first part holds nothing; rest, whether the page has the rest;
// what the page shows at the end of its first and second runs.
const ROWS = [
	{ run: "nothing_first", first: "empty", rest: true, shows: ["Return code 0", "Return code 0"], early: 1 },
	{ run: "nothing_first_no_rest", first: "empty", rest: false,
		shows: ["The server did not send the rest of the emulator's WebAssembly code (wdosbox-rest.wasm: 404 Not " +
			"Found). Try again; if it keeps failing, the site was copied without all of its files."], early: 1 },
	{ run: "no_rest", first: "built", rest: false, shows: ["Return code 0", "Return code 0"], early: 0 },
];

// A copy of the page for a row, its emulator's two parts as the row has them.
function pageFor(row, page, work) {
	const copy = path.join(work, row.run);
	fs.cpSync(page, copy, { recursive: true });
	const drop = (name) => ["", ".gz", ".br"].forEach((s) => fs.rmSync(path.join(copy, name + s), { force: true }));
	if (row.first === "empty") {
		drop("wdosbox.wasm");
		drop("wdosbox-rest.wasm");
		const list = path.join(work, row.run + ".txt");
		fs.writeFileSync(list, "# nothing\n");
		execFileSync(process.execPath, [path.join(root, "web/split_emulator.mjs"), path.join(dist, "wdosbox.wasm"),
			path.join(dist, "wdosbox.js.symbols"), list, path.join(copy, "wdosbox.wasm"),
			path.join(copy, "wdosbox-rest.wasm")], { stdio: "inherit" });
	}
	if (!row.rest)
		drop("wdosbox-rest.wasm");
	return copy;
}

async function shown(page, run) {
	await page.waitForSelector("#again:not([hidden])", { timeout: STEP_TIMEOUT_MS })
		.catch(() => fail(run + ": the run never ended"));
	return page.$eval("#message", (e) => e.textContent.trim());
}

async function playRow(row, pageDir, work) {
	const server = await listen(createServer(pageFor(row, pageDir, work)));
	const origin = "http://127.0.0.1:" + server.address().port;
	const { browser, close } = await startChromium(puppeteer, server, origin, [], [], VIEWPORT.desktop);
	try {
		const page = await browser.newPage();
		const early = [], problems = [];
		page.on("pageerror", (e) => problems.push("uncaught in the page: " + e.message));
		page.on("console", (m) => {
			if (EARLY.test(m.text()))
				early.push(m.text());
			// Without the rest: the browser's line for the 404, and the emulator's for the end of the run.
			else if (m.type() === "error" && !(!row.rest && /Failed to load resource|which did not come/.test(m.text())))
				problems.push("console error: " + m.text());
		});
		await withoutServiceWorker(page);
		await page.goto(origin + "/", { waitUntil: "load" });
		const said = [];
		for (let i = 0; i < row.shows.length; i++) {
			if (i > 0)
				await page.click("#again");
			await page.waitForFunction(() => /SPLASH\.EXE is running|did not send/.test(document.getElementById("status").textContent),
				{ timeout: STEP_TIMEOUT_MS, polling: 50 }).catch(async () => fail(row.run + ": run " + (i + 1) +
				" never started; the page shows \"" + await page.$eval("#message", (e) => e.textContent.trim()) + "\"" +
				(problems.length ? " (" + problems.join("; ") + ")" : "")));
			if (!/did not send/.test(await page.$eval("#status", (e) => e.textContent))) {
				// Into the fade in, then a key.
				await sleep(1500);
				await page.focus("#canvas");
				await page.keyboard.press("Space");
			}
			said.push(await shown(page, row.run));
			if (said[i] !== row.shows[i])
				fail(row.run + ": run " + (i + 1) + " ended showing \"" + said[i] + "\", not " + row.shows[i]);
		}
		if (early.length !== row.early)
			fail(row.run + ": the page said " + early.length + " times that a run needed the rest before it came, " +
				"not " + row.early + (early.length ? ": " + early[0] : ""));
		if (problems.length > 0)
			fail(row.run + ": " + problems.join("; "));
		console.log(row.run + ": " + said.map((s) => "\"" + s + "\"").join(", then ") + "; a call before the rest " +
			"came said " + early.length + " time(s)");
	} finally {
		await close();
	}
}

async function main() {
	const { values: options } = util.parseArgs({ options: { page: { type: "string" } } });
	if (!options.page)
		fail("usage: emulator_split_test.js --page DIR");
	const work = fs.mkdtempSync(path.join(os.tmpdir(), "splash-split-"));
	try {
		for (const row of ROWS.filter((r) => !process.env.ROW || r.run === process.env.ROW))
			await playRow(row, options.page, work);
	} finally {
		fs.rmSync(work, { recursive: true, force: true });
	}
}

main().catch((e) => {
	console.error(e instanceof TestFailure ? e.message : e);
	process.exit(1);
});
