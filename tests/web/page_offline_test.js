// SPDX-License-Identifier: GPL-3.0-or-later
// The page kept by its service worker, in headless Chromium, served from a copy of the page's
// folder by a server the test can take down. After one visit: a reload and a new tab with
// the server down play the splash to its end and make a splash of a picture; then a new build
// of the page (one file changed, its service worker written again): an open page stays wholly
// the old build, and once it is closed the next visit is wholly the new one, with one cache
// left, every file in it the new build's. And the splash kept in the browser: "Back to the
// built-in picture" in one tab forgets its own, never a newer one another tab made; with
// storage blocked the page says that nothing is kept.
// Usage: page_offline_test.js --page DIR --out DIR
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const path = require("path");
const util = require("util");

const root = path.resolve(__dirname, "../..");
const puppeteer = require(path.join(root, "node_modules/puppeteer-core"));
const { createServer } = require(path.join(root, "web/serve.js"));
const { TestFailure, fail, listen, startChromium, sleep, VIEWPORT } = require("./browser.js");

const STEP_TIMEOUT_MS = 30000;
// What the new build changes: a line at the end of one of the page's scripts.
const CHANGED = "fullscreen.js";
const NEW_BUILD_MARK = "// the next build";

// The page's folder as a server that is up or down: down, every request's connection is cut,
// as with no network.
async function startServer(dir) {
	const files = createServer(dir);
	const state = { down: false, requests: 0 };
	const server = http.createServer(function (request, response) {
		state.requests++;
		if (state.down)
			request.socket.destroy();
		else
			files.emit("request", request, response);
	});
	await listen(server);
	return { server, state };
}

// The first visit is over once the service worker keeps the page and controls it.
async function kept(page, run) {
	await page.waitForFunction(async () => navigator.serviceWorker.controller !== null &&
		(await navigator.serviceWorker.ready).active.state === "activated",
	{ timeout: STEP_TIMEOUT_MS, polling: 100 }).catch(() => fail(run + ": the service worker never kept the page"));
}

// A whole run: the splash comes, lit, waits, and ends on Space with return code 0.
async function plays(page, run) {
	await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("SPLASH.EXE is running"),
		{ timeout: STEP_TIMEOUT_MS, polling: 50 }).catch(async () =>
		fail(run + ": the splash never ran; the page says \"" + (await page.$eval("#status", (e) => e.textContent)) + "\""));
	await page.focus("#canvas");
	await sleep(1500);
	await page.keyboard.press("Space");
	await page.waitForSelector("#again:not([hidden])", { timeout: STEP_TIMEOUT_MS })
		.catch(() => fail(run + ": the splash never ended"));
	const shown = await page.$eval("#message", (e) => e.textContent.trim());
	if (shown !== "Return code 0")
		fail(run + ": the page shows \"" + shown + "\", not \"Return code 0\"");
}

async function makes(page, picture, run) {
	await page.waitForFunction(() => !document.getElementById("maker-file").disabled,
		{ timeout: STEP_TIMEOUT_MS }).catch(async () => fail(run + ": the picture maker never became ready; it says \"" +
		(await page.$eval("#maker-status", (e) => e.textContent)) + "\", the page \"" +
		(await page.$eval("#status", (e) => e.textContent)) + "\""));
	await (await page.$("#maker-file")).uploadFile(picture);
	await page.waitForFunction(() => document.getElementById("maker-figures").textContent !== "" ||
		!document.getElementById("maker-problem").hidden, { timeout: STEP_TIMEOUT_MS, polling: 50 })
		.catch(() => fail(run + ": the maker never made the splash"));
	const problem = await page.$eval("#maker-problem", (e) => e.hidden ? "" : e.textContent);
	if (problem)
		fail(run + ": the maker refused the picture: " + problem);
}

// In the page: the caches kept, and of the one the page is served from, whether every file
// in it has the digest its worker's build names, and whether its changed script is the new one.
async function cacheState(changed, mark) {
	const names = await caches.keys();
	const build = await (await fetch("sw.js", { cache: "no-store" })).text();
	const files = JSON.parse(build.slice(build.indexOf("{"), build.indexOf("};") + 1)).files;
	const cache = await caches.open(names[0]);
	const wrong = [];
	for (const [name, sha256] of Object.entries(files)) {
		const kept = await cache.match(name);
		const hash = kept && await crypto.subtle.digest("SHA-256", await kept.arrayBuffer());
		const hex = hash && Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, "0")).join("");
		if (hex !== sha256)
			wrong.push(name);
	}
	const script = await (await fetch(changed)).text();
	return { names, wrong, newScript: script.includes(mark) };
}

// The new build: the script changed, its service worker written again over the folder.
function newBuild(dir) {
	fs.appendFileSync(path.join(dir, CHANGED), "\n" + NEW_BUILD_MARK + "\n");
	for (const coding of [".br", ".gz"])
		fs.rmSync(path.join(dir, CHANGED + coding), { force: true });
	const build = fs.readFileSync(path.join(dir, "sw.js"), "utf8");
	const files = Object.keys(JSON.parse(build.slice(build.indexOf("{"), build.indexOf("};") + 1)).files);
	const written = childProcess.spawnSync(process.execPath, [path.join(root, "web/write_service_worker.mjs"),
		path.join(root, "web/service_worker.js"), path.join(dir, "sw.js"), dir, ...files.map((f) => path.join(dir, f))],
	{ encoding: "utf8" });
	if (written.status !== 0)
		fail("write_service_worker.mjs failed: " + written.stderr);
	for (const coding of [".br", ".gz"])
		fs.rmSync(path.join(dir, "sw.js" + coding), { force: true });
}

// Two tabs each make a splash; the first goes back to the built-in picture; a third tab
// brings back the second's.
async function keptAcrossTabs(open, origin, pictures) {
	// Each tab in front while it plays: a tab out of sight pauses its emulator.
	const one = await open();
	await one.goto(origin + "/", { waitUntil: "load" });
	await plays(one, "kept_one");
	await makes(one, pictures[0], "kept_one");
	const two = await open();
	await two.goto(origin + "/", { waitUntil: "load" });
	await plays(two, "kept_two");
	await makes(two, pictures[1], "kept_two");
	await one.bringToFront();
	await one.click("#maker-builtin");
	await sleep(500);
	const three = await open();
	await three.goto(origin + "/", { waitUntil: "load" });
	const name = path.basename(pictures[1]);
	await three.waitForFunction((n) => document.getElementById("maker-status").textContent.includes(n),
		{ timeout: STEP_TIMEOUT_MS, polling: 100 }, name).catch(async () => fail("kept: after the first tab went " +
		"back to the built-in picture, a new tab says \"" + (await three.$eval("#maker-status", (e) => e.textContent)) +
		"\", not the second tab's " + name + " kept"));
	for (const page of [one, two, three])
		await page.close();
	console.log("kept: one tab's \"Back to the built-in picture\" left the other's newer splash kept");
}

// Storage the browser refuses: the note says nothing is kept.
async function blockedStorage(open, origin) {
	const page = await open();
	await page.evaluateOnNewDocument(() => {
		IDBFactory.prototype.open = () => {
			throw new DOMException("The user denied permission to access the database.", "SecurityError");
		};
	});
	await page.goto(origin + "/", { waitUntil: "load" });
	await page.waitForFunction(() => /does not let the page keep anything/.test(document.getElementById("maker-kept").textContent),
		{ timeout: STEP_TIMEOUT_MS, polling: 100 }).catch(async () => fail("blocked storage: the note says \"" +
		(await page.$eval("#maker-kept", (e) => e.textContent)) + "\""));
	await plays(page, "blocked_storage");
	await page.close();
	console.log("blocked storage: said, and the splash plays");
}

async function main() {
	const { values: options } = util.parseArgs({ options: { page: { type: "string" }, out: { type: "string" } } });
	if (!options.page || !options.out)
		fail("usage: page_offline_test.js --page DIR --out DIR");
	fs.rmSync(options.out, { recursive: true, force: true });
	const dir = path.join(options.out, "page");
	fs.cpSync(options.page, dir, { recursive: true });
	const pictures = ["orange-navy", "green-white"].map(function (colours) {
		const picture = path.join(path.resolve(options.out), colours + ".png");
		const made = childProcess.spawnSync("convert", ["-size", "320x200", "gradient:" + colours, picture],
			{ encoding: "utf8" });
		if (made.error || made.status !== 0)
			fail("convert failed: " + (made.error ? made.error.message : made.stderr));
		return picture;
	});
	const picture = pictures[0];

	const { server, state } = await startServer(dir);
	const origin = "http://127.0.0.1:" + server.address().port;
	const problems = [];
	const { browser, close } = await startChromium(puppeteer, server, origin, [], [], VIEWPORT.desktop);
	const open = async () => {
		const page = await browser.newPage();
		page.on("pageerror", (e) => problems.push("uncaught in the page: " + e.message));
		return page;
	};
	try {
		const first = await open();
		await first.goto(origin + "/", { waitUntil: "load" });
		await plays(first, "first_visit");
		await kept(first, "first_visit");
		const oldBuild = (await first.evaluate(() => caches.keys()))[0];

		state.down = true;
		const before = state.requests;
		await first.reload({ waitUntil: "load" });
		await plays(first, "offline_reload");
		const tab = await open();
		await tab.goto(origin + "/", { waitUntil: "load" });
		await plays(tab, "offline_new_tab");
		await makes(tab, picture, "offline_new_tab");
		await first.close();
		await tab.close();
		console.log("offline: a reload and a new tab played the splash, and the new tab made one, with " +
			(state.requests - before) + " requests cut");
		state.down = false;

		newBuild(dir);
		const during = await open();
		await during.goto(origin + "/", { waitUntil: "load" });
		await plays(during, "new_build_open");
		// The browser looks for a new worker on a visit; asked here, so that the test waits
		// for it rather than for the browser's own time: it installs, and waits.
		await during.evaluate(async () => {
			const registration = await navigator.serviceWorker.ready;
			await registration.update();
			while (!registration.waiting)
				await new Promise((resolve) => setTimeout(resolve, 100));
		}).catch((e) => fail("new_build_open: the new build's worker never installed: " + e.message));
		const old = await during.evaluate(cacheState, CHANGED, NEW_BUILD_MARK);
		if (old.newScript)
			fail("new_build_open: a page of the old build got the new build's script");
		await during.close();
		let now = null;
		for (let tries = 0; tries < 20; tries++) {
			const next = await open();
			await next.goto(origin + "/", { waitUntil: "load" });
			now = await next.evaluate(cacheState, CHANGED, NEW_BUILD_MARK);
			await next.close();
			if (now.newScript)
				break;
			await sleep(500);
		}
		if (!now.newScript)
			fail("new_build: the visits after the old page closed never got the new build");
		if (now.names.length !== 1 || now.names[0] === oldBuild)
			fail("new_build: the caches kept are " + JSON.stringify(now.names) + ", not the new build's alone");
		if (now.wrong.length > 0)
			fail("new_build: files in the new build's cache that are not the new build's: " + now.wrong.join(", "));
		console.log("new build: the open page stayed " + oldBuild + ", the next visit " + now.names[0] +
			", the one cache left, every file its build's");
		await keptAcrossTabs(open, origin, pictures);
		await blockedStorage(open, origin);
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
