// SPDX-License-Identifier: GPL-3.0-or-later
// What the browser tests share: finding Chromium, a server on a free local port, the
// proxy that keeps the browser from reaching anything off the machine, and Chromium
// started behind it.
"use strict";

const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");

class TestFailure extends Error {}

function fail(message) {
	throw new TestFailure(message);
}

function findChromium() {
	const wanted = process.env.CHROMIUM || "chromium";
	if (wanted.includes("/")) {
		if (!fs.existsSync(wanted))
			fail("CHROMIUM=" + wanted + ": no such file");
		return wanted;
	}
	for (const dir of (process.env.PATH || "").split(path.delimiter)) {
		const candidate = path.join(dir, wanted);
		try {
			fs.accessSync(candidate, fs.constants.X_OK);
			return candidate;
		} catch (e) {
			// not in this directory
		}
	}
	fail(wanted + " is not on PATH (set CHROMIUM to the browser's path)");
}

function listen(server) {
	return new Promise(function (resolve, reject) {
		server.once("error", reject);
		server.listen(0, "127.0.0.1", function () {
			resolve(server);
		});
	});
}

// The browser's proxy: it refuses everything and notes what was asked, so nothing
// leaves the machine. Debian's Chromium asks for its own things (components, account
// checks) whatever the page does; those carry no Referer or Origin of the page.
function startTrap(origin, pageAsked, browserAsked) {
	function note(request) {
		const from = request.headers.referer || request.headers.origin || "";
		const line = request.method + " " + request.url;
		if (from.startsWith(origin))
			pageAsked.push(line + " (from " + from + ")");
		else
			browserAsked.push(line);
	}
	const trap = http.createServer(function (request, response) {
		note(request);
		response.writeHead(403);
		response.end();
	});
	trap.on("connect", function (request, socket) {
		note(request);
		socket.destroy();
	});
	return listen(trap);
}

// Chromium's switches for a test: everything through the trap, nothing of its own.
function chromiumArgs(trap) {
	const args = [
		"--disable-gpu", "--disable-quic", "--no-first-run",
		"--disable-background-networking", "--disable-component-update", "--disable-sync",
		"--proxy-server=http://127.0.0.1:" + trap.address().port,
		"--disable-features=NetworkTimeServiceQuerying",
	];
	// Chromium's sandbox refuses to start as root; other users keep it.
	if (process.getuid && process.getuid() === 0)
		args.push("--no-sandbox");
	return args;
}

// Chromium behind a trap that lets only `origin` through (the page's requests elsewhere go
// to offMachine, the browser's own to browserOwn), in a profile of its own. `close` ends the
// browser, the trap and `server`, and removes the profile.
async function startChromium(puppeteer, server, origin, offMachine, browserOwn, viewport) {
	const trap = await startTrap(origin, offMachine, browserOwn);
	const profile = fs.mkdtempSync(path.join(os.tmpdir(), "splash-chromium-"));
	let browser = null;
	const close = async () => {
		if (browser)
			await browser.close();
		server.close();
		trap.close();
		fs.rmSync(profile, { recursive: true, force: true });
	};
	try {
		browser = await puppeteer.launch({
			executablePath: findChromium(), headless: true, userDataDir: profile,
			args: chromiumArgs(trap), defaultViewport: viewport,
		});
	} catch (e) {
		await close();
		throw e;
	}
	return { browser, close };
}

function sleep(ms) {
	return new Promise((resolve) => setTimeout(resolve, ms));
}

// A run of the page ended as a run should: "Run again" shown, and return code 0.
async function endedWithZero(page, run, timeoutMs) {
	await page.waitForSelector("#again:not([hidden])", { timeout: timeoutMs })
		.catch(() => fail(run + ": the splash never ended"));
	const shown = await page.$eval("#message", (e) => e.textContent.trim());
	if (shown !== "Return code 0")
		fail(run + ": the page shows \"" + shown + "\", not \"Return code 0\"");
}

// The files that wait until the picture is up: the picture maker's own (its loader does not;
// the maker's come sooner when it is first used), and the rest of the emulator's WebAssembly.
const LATER_FILE = /\/(maker(?!_load\.js)[^/]*\.(js|mjs|wasm)|SPLASH\.EXE|later_download\.mjs|wdosbox-rest\.wasm)$/;

// The browser windows the tests open the page in, each written once, here only: a laptop's,
// where the maker is below the fold; a desktop's; a phone upright; and a small square one.
const VIEWPORT = {
	laptop: { width: 1366, height: 768 },
	desktop: { width: 1024, height: 768 },
	phone: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 },
	square: { width: 640, height: 640 },
};

// A page whose browser refuses it a service worker, as a browser may: every request it makes
// is its own, asked of the server and seen by the test, on every visit. (The one test of
// the service worker, page_offline_test.js, lets it be.)
async function withoutServiceWorker(page) {
	await page.evaluateOnNewDocument(function () {
		ServiceWorkerContainer.prototype.register = () => Promise.reject(new Error("refused by the test"));
	});
}

module.exports = { TestFailure, fail, endedWithZero, findChromium, listen, startChromium, sleep, withoutServiceWorker, LATER_FILE,
	VIEWPORT };
