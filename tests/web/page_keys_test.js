// SPDX-License-Identifier: GPL-3.0-or-later
// The page of `make web` in headless Chromium, run after run, with keys and taps as an
// impatient person gives them: one key a few ms after the page's own go-ahead Enter, and
// keys and taps from the click on "Run again" until the end, some with the page's thread
// kept busy. Every run must end with return code 0, and every key event the page gave
// the emulator must carry a stamp no earlier than the one before it.
"use strict";

const path = require("path");
const util = require("util");

const root = path.resolve(__dirname, "../..");
const puppeteer = require(path.join(root, "node_modules/puppeteer-core"));
const { createServer } = require(path.join(root, "web/serve.js"));
const { TestFailure, fail, listen, startChromium, VIEWPORT } = require("./browser.js");

// A run that has not ended this long after its start is frozen.
const RUN_TIMEOUT_MS = 30000;

// Each row one run. early: a Space this many ms after the go-ahead Enter left the page.
// every: from the click on, one input this often (ms), of the kinds listed, in turn,
// until the end; busy: the page's thread is kept busy for that many ms of every 40. A held
// key ("repeat") is let go and pressed again every 30 of its events.
const EARLY = [
	{ run: "early_1ms", early: 1 }, { run: "early_3ms", early: 3 },
	{ run: "early_6ms", early: 6 }, { run: "early_9ms", early: 9 },
	{ run: "early_12ms", early: 12 }, { run: "early_14ms", early: 14 },
	{ run: "early_2ms_busy", early: 2, busy: 30 },
];
const IMPATIENT = [
	{ run: "taps_7ms", every: 7, kinds: ["tap"] },
	{ run: "keys_9ms", every: 9, kinds: ["Space", "KeyA"] },
	{ run: "held_space_repeating", every: 33, kinds: ["repeat"] },
	{ run: "taps_and_keys_busy", every: 5, kinds: ["tap", "Enter", "KeyX"], busy: 25 },
	{ run: "taps_3ms_busy", every: 3, kinds: ["tap"], busy: 20 },
];
// A person who keeps at it froze one run in five: each impatient row five times over.
const RUNS = [...EARLY, ...[1, 2, 3, 4, 5].flatMap((n) => IMPATIENT.map((r) => ({ ...r, run: r.run + "_" + n })))];

// Runs in the page before its scripts: notes every key event sent to each emulator's
// worker, and gives the inputs of the plan the test sets in window.__keysPlan.
function hookPage(first) {
	const record = { stamps: [] };
	window.__keysRecord = record;
	const post = Worker.prototype.postMessage;
	Worker.prototype.postMessage = function (message, transfer) {
		if (message && message.name === "wc-install")
			record.stamps.push([]);
		if (message && message.name === "wc-add-key") {
			record.stamps[record.stamps.length - 1].push(message.props.timeMs);
			const plan = window.__keysPlan;
			if (plan && plan.early !== undefined && message.props.key === 257 && message.props.pressed &&
			    !plan.earlySent) {
				plan.earlySent = true;
				setTimeout(() => key("keydown", "Space", false), plan.early);
				setTimeout(() => key("keyup", "Space", false), plan.early + 30);
			}
		}
		return post.call(this, message, transfer);
	};

	const keyOf = { Space: " ", KeyA: "a", KeyX: "x", Enter: "Enter" };
	function key(type, code, repeat) {
		window.dispatchEvent(new KeyboardEvent(type, { code, key: keyOf[code], repeat,
			bubbles: true, cancelable: true }));
	}
	function tap() {
		document.getElementById("canvas").dispatchEvent(new PointerEvent("pointerdown",
			{ bubbles: true, cancelable: true }));
	}
	function busy(ms) {
		for (const t = performance.now(); performance.now() - t < ms;)
			;
	}

	const REPRESS_EVERY = 30;
	// From now until the button shows again: the plan's inputs, one every plan.every ms,
	// and the page's thread busy for plan.busy ms of every 40.
	window.__keysStart = function (plan) {
		window.__keysPlan = plan;
		let n = 0, repeating = false;
		const timers = [];
		const ended = () => {
			if (document.getElementById("again").hidden)
				return false;
			timers.forEach(clearInterval);
			if (repeating)
				key("keyup", "Space", false);
			return true;
		};
		if (plan.busy)
			timers.push(setInterval(() => ended() || busy(plan.busy), 40));
		if (plan.every)
			timers.push(setInterval(function () {
				if (ended())
					return;
				const kind = plan.kinds[n++ % plan.kinds.length];
				if (kind === "tap") {
					tap();
				} else if (kind === "repeat") {
					// Held from the click on, let go and pressed again now and then: its own
					// repeats end nothing, a new press does.
					if (repeating && n % REPRESS_EVERY === 0) {
						key("keyup", "Space", false);
						repeating = false;
					}
					key("keydown", "Space", repeating);
					repeating = true;
				} else {
					key("keydown", kind, false);
					key("keyup", kind, false);
				}
			}, plan.every));
	};
	if (first)
		window.__keysStart(first);
}

async function waitForEnd(page, run) {
	await page.waitForFunction(() => !document.getElementById("again").hidden &&
		/^Return code/.test(document.getElementById("message").textContent),
	{ timeout: RUN_TIMEOUT_MS, polling: 50 }).catch(() => {
		fail(run + ": no return code within " + RUN_TIMEOUT_MS / 1000 + " s: the run froze");
	});
	const shown = await page.$eval("#message", (e) => e.textContent.trim());
	if (shown !== "Return code 0")
		fail(run + ": the page shows \"" + shown + "\"");
}

async function main() {
	const { values: options } = util.parseArgs({ options: { page: { type: "string" } } });
	if (!options.page)
		fail("usage: page_keys_test.js --page DIR");
	const problems = [];
	const server = await listen(createServer(options.page));
	const origin = "http://127.0.0.1:" + server.address().port;
	const offMachine = [];
	const { browser, close } = await startChromium(puppeteer, server, origin, offMachine, [],
		VIEWPORT.square);
	let passed = 0;
	try {
		const page = await browser.newPage();
		page.on("pageerror", (e) => problems.push("uncaught in the page: " + e.message));
		page.on("console", (m) => m.type() === "error" && problems.push("console error: " + m.text()));
		await page.evaluateOnNewDocument(hookPage, RUNS[0]);
		await page.goto(origin + "/", { waitUntil: "load" });
		for (const [i, row] of RUNS.entries()) {
			const t0 = Date.now();
			// The first run starts with the page, its plan given before the page's scripts.
			if (i > 0) {
				await page.click("#again");
				await page.evaluate((plan) => window.__keysStart(plan), row);
			}
			await waitForEnd(page, row.run);
			const stamps = await page.evaluate(() => window.__keysRecord.stamps.at(-1));
			const back = stamps.findIndex((t, k) => k > 0 && t < stamps[k - 1]);
			if (back >= 0)
				fail(row.run + ": key event " + back + " stamped " + stamps[back] + " ms, before the one " +
				     "sent before it (" + stamps[back - 1] + " ms): " + JSON.stringify(stamps.slice(0, back + 1)));
			console.log(row.run + ": return code 0 after " + (Date.now() - t0) + " ms, " + stamps.length +
				" key events, their stamps never going back");
			passed++;
		}
	} finally {
		await close();
	}
	if (offMachine.length)
		problems.push("requests off the machine: " + offMachine.join(", "));
	if (problems.length)
		fail(problems.join("\n"));
	console.log(passed + " passed, 0 failed");
}

main().catch((e) => {
	console.error(e instanceof TestFailure ? e.message : e);
	process.exit(1);
});
