// SPDX-License-Identifier: GPL-3.0-or-later
// The page of `make web` in headless Chromium, judged by axe-core in each state a person
// meets: the picture up, the maker with a splash made, the run ended with "Run again", the
// fade recorded and offered, the screen full-screen with its leave button, a picture dragged
// over the screen, and the page on an upright phone. Any violation fails, with its rule, impact, help and the nodes.
// Usage: axe_test.js --page DIR --out DIR
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const util = require("util");

const root = path.resolve(__dirname, "../..");
const puppeteer = require(path.join(root, "node_modules/puppeteer-core"));
const { createServer } = require(path.join(root, "web/serve.js"));
const { TestFailure, fail, listen, startChromium, VIEWPORT } = require("./browser.js");

const AXE = fs.readFileSync(path.join(root, "node_modules/axe-core/axe.min.js"), "utf8");
const STEP_TIMEOUT_MS = 60000;
const DESKTOP = VIEWPORT.desktop;
const PHONE = VIEWPORT.phone;

// Before the page's scripts: the first lit frame, and each emulator started.
function hookPage() {
	window.__pictureUp = false;
	window.addEventListener("splash-picture-up", () => (window.__pictureUp = true));
	window.__runs = 0;
	const post = Worker.prototype.postMessage;
	Worker.prototype.postMessage = function (message, ...rest) {
		if (message && message.name === "wc-install")
			window.__runs++;
		return post.call(this, message, ...rest);
	};
}

function describe(violation) {
	const nodes = violation.nodes.map((n) => "    " + n.target.join(" ") +
		(n.failureSummary ? ": " + n.failureSummary.replace(/\s+/g, " ") : ""));
	return "  " + violation.id + " (" + violation.impact + "): " + violation.help + "\n" + nodes.join("\n");
}

// axe-core over the whole page as it stands; every violation is noted under `state`.
async function judge(page, state, violations) {
	if (!(await page.evaluate(() => typeof window.axe === "object")))
		await page.addScriptTag({ content: AXE });
	// The page at rest: a panel fading in is judged on its last frame, not its first (one
	// hidden meanwhile is cancelled, its promise refused).
	await page.evaluate(() => Promise.all(document.getAnimations()
		.filter((a) => a.effect && a.effect.getComputedTiming().endTime !== Infinity)
		.map((a) => a.finished.catch(() => {}))));
	const result = await page.evaluate(async function () {
		const r = await window.axe.run(document, { resultTypes: ["violations"] });
		return { passed: r.passes.length, violations: r.violations.map((v) => ({ id: v.id, impact: v.impact,
			help: v.help, nodes: v.nodes.map((n) => ({ target: n.target, failureSummary: n.failureSummary })) })) };
	});
	if (result.violations.length)
		violations.push(state + ":\n" + result.violations.map(describe).join("\n"));
	console.log(state + ": " + result.violations.length + " violations, " + result.passed + " rules passed");
}

async function open(browser, origin, viewport, problems) {
	const page = await browser.newPage();
	page.on("pageerror", (e) => problems.push("uncaught in the page: " + e.message));
	page.on("console", (m) => m.type() === "error" && problems.push("console error: " + m.text()));
	await page.setViewport(viewport);
	await page.evaluateOnNewDocument(hookPage);
	await page.goto(origin + "/", { waitUntil: "load" });
	await page.waitForFunction(() => window.__pictureUp && !document.getElementById("maker-file").disabled,
		{ timeout: STEP_TIMEOUT_MS, polling: 50 }).catch(() => fail("the picture never came up, or the maker never got ready"));
	return page;
}

// A splash made from `file`, its downloads and the way back offered, and its run started.
async function make(page, file) {
	const runs = await page.evaluate(() => window.__runs);
	await (await page.$("#maker-file")).uploadFile(file);
	await page.waitForFunction(() => !document.getElementById("maker-monitor").hidden &&
		!document.getElementById("maker-builtin").hidden, { timeout: STEP_TIMEOUT_MS, polling: 50 })
		.catch(async () => fail(path.basename(file) + ": no splash made: " +
			await page.$eval("#maker-problem", (e) => e.textContent)));
	await running(page, runs, "the made splash");
}

// The line says "running" of a new run only once its emulator has started.
async function running(page, runsBefore, what) {
	await page.waitForFunction((runs) => window.__runs > runs &&
		document.getElementById("status").textContent.startsWith("SPLASH.EXE is running"),
	{ timeout: STEP_TIMEOUT_MS, polling: 50 }, runsBefore).catch(() => fail(what + " never ran"));
}

async function record(page, violations) {
	const runs = await page.evaluate(() => window.__runs);
	await page.click("#record");
	await running(page, runs, "the run recorded");
	await judge(page, "recording the fade", violations);
	await endRun(page);
	await page.waitForSelector("#recording:not([hidden])", { timeout: STEP_TIMEOUT_MS })
		.catch(() => fail("no video of the fade offered after the run"));
	await judge(page, "the fade recorded, its video offered", violations);
}

async function endRun(page) {
	await page.focus("#canvas");
	await page.keyboard.press("Space");
	await page.waitForSelector("#again:not([hidden])", { timeout: STEP_TIMEOUT_MS })
		.catch(() => fail("a key did not end the splash"));
}

async function fullScreen(page, on) {
	await page.click(on ? "#fullscreen" : "#fullscreen-leave");
	await page.waitForFunction((on) => (document.fullscreenElement !== null) === on &&
		document.getElementById("fullscreen-leave").hidden === !on, { timeout: STEP_TIMEOUT_MS }, on)
		.catch(() => fail("full screen: not " + (on ? "entered" : "left") + " from its button"));
}

// A file dragged over the screen, as the browser fires it; "dragleave" takes it away.
async function drag(page, type, file) {
	const given = { name: path.basename(file), base64: fs.readFileSync(file).toString("base64") };
	await page.evaluate((type, given) => {
		const data = new DataTransfer();
		data.items.add(new File([Uint8Array.from(atob(given.base64), (c) => c.charCodeAt(0))], given.name,
			{ type: "image/png" }));
		document.getElementById("canvas").dispatchEvent(new DragEvent(type,
			{ dataTransfer: data, bubbles: true, cancelable: true }));
	}, type, given);
}

async function main() {
	const { values: options } = util.parseArgs({ options: { page: { type: "string" }, out: { type: "string" } } });
	if (!options.page || !options.out)
		fail("usage: axe_test.js --page DIR --out DIR");
	const out = path.resolve(options.out);
	fs.mkdirSync(out, { recursive: true });
	const picture = path.join(out, "small.png");
	const made = childProcess.spawnSync("convert", ["-size", "64x40", "gradient:orange-navy", picture],
		{ encoding: "utf8" });
	if (made.error || made.status !== 0)
		fail("convert: " + (made.error ? made.error.message : made.stderr));

	const problems = [];
	const violations = [];
	const offMachine = [];
	const server = await listen(createServer(options.page));
	const origin = "http://127.0.0.1:" + server.address().port;
	const { browser, close } = await startChromium(puppeteer, server, origin, offMachine, [], DESKTOP);
	try {
		const page = await open(browser, origin, DESKTOP, problems);
		await judge(page, "picture up, " + DESKTOP.width + "x" + DESKTOP.height, violations);
		await make(page, picture);
		await judge(page, "a splash made", violations);
		await endRun(page);
		await judge(page, "the run ended, Run again", violations);
		await record(page, violations);
		await fullScreen(page, true);
		await judge(page, "full screen, its leave button shown", violations);
		await fullScreen(page, false);
		await page.evaluate(() => window.scrollTo(0, 0));
		await drag(page, "dragenter", picture);
		await drag(page, "dragover", picture);
		if (!(await page.$eval("#maker-on-screen", (e) => e.checkVisibility())))
			fail("a picture dragged over the screen: no drop target shown on it");
		await judge(page, "a picture dragged over the screen", violations);
		await drag(page, "dragleave", picture);
		await page.screenshot({ path: path.join(out, "desktop.png") });
		await page.close();

		const phone = await open(browser, origin, PHONE, problems);
		await judge(phone, "picture up, a phone upright at " + PHONE.width + "x" + PHONE.height, violations);
		await phone.screenshot({ path: path.join(out, "phone.png") });
		await phone.close();
	} finally {
		await close();
	}
	if (offMachine.length)
		problems.push("requests off the machine: " + offMachine.join(", "));
	if (violations.length)
		problems.unshift("axe-core found violations:\n" + violations.join("\n"));
	if (problems.length)
		fail(problems.join("\n"));
}

main().catch((e) => {
	console.error(e instanceof TestFailure ? e.message : e);
	process.exit(1);
});
