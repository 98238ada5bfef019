// SPDX-License-Identifier: GPL-3.0-or-later
// A first visit to the page of `make web`, in headless Chromium on an emulated network (the
// browser's own throttling): the bytes transferred before the first lit frame, when that
// frame came, that the files for after it (the maker's, the rest of the emulator's
// WebAssembly) were not asked for before it, and that the run never waited for the rest. With --second, each
// first visit is followed, once the service worker keeps the page, by a second one in the
// same browser profile, measured the same way.
// As a test (one visit on each profile given) it holds the byte bound, and only a generous
// deadline for the frame; `--visits N --second` makes it the benchmark of `make page-figures`.
// Usage: page_load.js --page DIR [--profile NAME]... [--visits N] [--second] [--bound-bytes N]
"use strict";

const path = require("path");
const util = require("util");

const root = path.resolve(__dirname, "../..");
const puppeteer = require(path.join(root, "node_modules/puppeteer-core"));
const { createServer } = require(path.join(root, "web/serve.js"));
const { TestFailure, fail, listen, startChromium, LATER_FILE, VIEWPORT } = require("./browser.js");

// Well beyond the slowest profile's figure on a loaded machine: the test says only that
// the frame comes.
const LIT_DEADLINE_MS = 60000;

// Runs in the page before its scripts: at the first frame with a lit pixel, what the page
// had transferred by then (its document and every resource that had ended) and what it had
// asked for.
function watchFirstLit() {
	const put = CanvasRenderingContext2D.prototype.putImageData;
	CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
		const result = put.call(this, image, ...rest);
		if (window.__splashLit)
			return result;
		const d = image.data;
		let lit = false;
		for (let i = 0; i < d.length && !lit; i += 4)
			lit = d[i] !== 0 || d[i + 1] !== 0 || d[i + 2] !== 0;
		if (lit) {
			const at = performance.now();
			const entries = [...performance.getEntriesByType("navigation"),
				...performance.getEntriesByType("resource")];
			const ended = entries.filter((e) => e.responseEnd > 0 && e.responseEnd <= at);
			window.__splashLit = {
				at,
				bytes: ended.reduce((sum, e) => sum + e.transferSize, 0),
				bodies: ended.reduce((sum, e) => sum + e.decodedBodySize, 0),
				requests: ended.length,
				asked: entries.filter((e) => e.startTime <= at).map((e) => e.name),
			};
		}
		return result;
	};
}

// How long the service worker may take to keep the page after a first visit on a slow link.
const KEPT_DEADLINE_MS = 180000;

async function visit(browser, origin, profile, first) {
	const page = await browser.newPage();
	const problems = [];
	page.on("pageerror", (e) => problems.push("uncaught in the page: " + e.message));
	page.on("console", (m) => {
		// The page says so when a run needed a function of the emulator's rest before it came.
		if (m.type() === "error" || /WebAssembly's rest/.test(m.text()))
			problems.push("console " + m.type() + ": " + m.text());
	});
	try {
		await page.evaluateOnNewDocument(watchFirstLit);
		const client = await page.createCDPSession();
		await client.send("Network.enable");
		// A first visit: nothing from an earlier one.
		if (first)
			await client.send("Network.setCacheDisabled", { cacheDisabled: true });
		await page.emulateNetworkConditions(puppeteer.PredefinedNetworkConditions[profile]);
		await page.goto(origin + "/", { waitUntil: "domcontentloaded", timeout: LIT_DEADLINE_MS });
		const lit = await page.waitForFunction(() => window.__splashLit,
			{ timeout: LIT_DEADLINE_MS, polling: 100 })
			.then((h) => h.jsonValue(), () => {
				fail(profile + ": no lit frame within " + LIT_DEADLINE_MS / 1000 + " s" +
					(problems.length ? " (" + problems.join("; ") + ")" : ""));
			});
		if (problems.length > 0)
			fail(profile + ": " + problems.join("; "));
		const early = lit.asked.filter((u) => LATER_FILE.test(u));
		if (first && early.length > 0)
			fail(profile + ": files for after the first picture were asked for before it: " +
				early.map((u) => u.slice(origin.length)).join(", "));
		if (first === "then second")
			await page.waitForFunction(async () => navigator.serviceWorker.controller !== null &&
				(await navigator.serviceWorker.ready).active.state === "activated",
			{ timeout: KEPT_DEADLINE_MS, polling: 500 }).catch(() => fail(profile + ": the page was never kept"));
		return lit;
	} finally {
		await page.close();
	}
}

async function main() {
	const { values: options } = util.parseArgs({
		options: {
			page: { type: "string" },
			profile: { type: "string", multiple: true },
			visits: { type: "string", default: "1" },
			"bound-bytes": { type: "string" },
			second: { type: "boolean", default: false },
		},
	});
	const profiles = options.profile || ["Slow 4G"];
	const visits = Number(options.visits);
	if (!options.page || !Number.isInteger(visits) || visits < 1)
		fail("usage: page_load.js --page DIR [--profile NAME]... [--visits N] [--second] [--bound-bytes N]");
	for (const p of profiles)
		if (!puppeteer.PredefinedNetworkConditions[p])
			fail("no network profile \"" + p + "\"; there are " +
				Object.keys(puppeteer.PredefinedNetworkConditions).join(", "));
	const bound = options["bound-bytes"] === undefined ? null : Number(options["bound-bytes"]);

	const server = await listen(createServer(options.page));
	const origin = "http://127.0.0.1:" + server.address().port;
	const { browser, close } = await startChromium(puppeteer, server, origin, [], [],
		VIEWPORT.square);
	const over = [];
	try {
		const kb = (n) => (n / 1000).toFixed(0) + " KB";
		const say = (profile, which, times, lit) => {
			times.sort((a, b) => a - b);
			console.log(profile + ", " + which + ": first lit frame after " + times.map((t) => (t / 1000).toFixed(2))
				.join(", ") + " s (median " + (times[times.length >> 1] / 1000).toFixed(2) + " s); " +
				kb(lit.bytes) + " transferred before it in " + lit.requests + " requests, " +
				kb(lit.bodies) + " as decoded");
		};
		for (const profile of profiles) {
			const firsts = [], seconds = [];
			let lit, again;
			for (let i = 0; i < visits; i++) {
				// Each first visit in a browser profile of its own: no earlier visit's worker.
				const context = await browser.createBrowserContext();
				try {
					lit = await visit(context, origin, profile, options.second ? "then second" : true);
					firsts.push(lit.at);
					if (options.second) {
						again = await visit(context, origin, profile, false);
						seconds.push(again.at);
					}
				} finally {
					await context.close();
				}
			}
			say(profile, "first visit", firsts, lit);
			if (options.second)
				say(profile, "second visit", seconds, again);
			if (bound !== null && lit.bytes > bound)
				over.push(profile + ": " + lit.bytes + " bytes before the first picture, over " + bound);
		}
	} finally {
		await close();
	}
	if (over.length > 0)
		fail(over.join("\n"));
}

main().catch((e) => {
	console.error(e instanceof TestFailure ? e.message : e);
	process.exit(1);
});
