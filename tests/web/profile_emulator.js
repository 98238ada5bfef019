// SPDX-License-Identifier: GPL-3.0-or-later
// `make emulator-profile`: writes web/wdosbox_first.txt, the emulator's functions that the
// page's runs call, by the names in the package's symbol map; the build keeps those in the
// page's wdosbox.wasm (web/split_emulator.mjs) and puts the rest in wdosbox-rest.wasm, which
// the page downloads after its first picture. The runs are the page's own in headless
// Chromium, on a copy of the page whose emulator counts its calls: the built-in splash at
// rest with quiet keys and Space, a key in the fade in, the keypad, a function key, a splash
// made by the maker and ended with Escape, each run to DOS's text mode after it. Run it again
// when the emulators package changes.
// Usage: profile_emulator.js --page DIR --picture FILE --out LIST
"use strict";

const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const util = require("util");

const root = path.resolve(__dirname, "../..");
const puppeteer = require(path.join(root, "node_modules/puppeteer-core"));
const { createServer } = require(path.join(root, "web/serve.js"));
const { TestFailure, endedWithZero, fail, listen, startChromium, sleep, withoutServiceWorker, VIEWPORT } = require("./browser.js");

const dist = path.join(root, "node_modules/emulators/dist");
const STEP_TIMEOUT_MS = 60000;
const wasmSplit = (...args) => execFileSync(process.env.WASM_SPLIT || "wasm-split", ["--all-features", ...args],
	{ stdio: "inherit" });

// Runs in the page before its scripts: every emulator worker (the classic ones; the maker's
// is a module) starts with workerHook, and one the page ends first hands over its counts
// (window.__profiles, base64).
function hookPage(workerHook) {
	window.__profiles = [];
	const PageWorker = window.Worker;
	window.Worker = class extends PageWorker {
		constructor(url, options) {
			const classic = !options || options.type !== "module";
			super(classic ? URL.createObjectURL(new Blob(["(" + workerHook + ")();\nimportScripts(" +
				JSON.stringify(new URL(url, location.href).href) + ");\n"], { type: "text/javascript" })) : url, options);
			this.counted = classic;
			this.addEventListener("message", (e) => {
				if (e.data && e.data.name === "splash-profile") {
					e.stopImmediatePropagation();
					window.__profiles.push(e.data.profile);
					super.terminate();
				}
			});
		}

		terminate() {
			if (this.counted)
				this.postMessage({ name: "splash-profile-please" });
			else
				super.terminate();
		}
	};
}

// Runs in the emulator's worker before its script: the instance, and its counts when asked,
// written into memory the emulator's own allocator gives.
function hookWorker() {
	let exports = null;
	const instantiate = WebAssembly.instantiate;
	WebAssembly.instantiate = async function (...args) {
		const made = await instantiate.apply(WebAssembly, args);
		exports = (made instanceof WebAssembly.Instance ? made : made.instance).exports;
		return made;
	};
	self.addEventListener("message", function (e) {
		if (!e.data || e.data.name !== "splash-profile-please")
			return;
		const size = 1 << 16;
		const at = self.Module._malloc(size);
		const length = exports.__write_profile(at, size);
		let s = "";
		for (const b of self.Module.HEAPU8.subarray(at, at + length))
			s += String.fromCharCode(b);
		postMessage({ name: "splash-profile", profile: btoa(s) });
	});
}

const ended = (page, run) => endedWithZero(page, run, STEP_TIMEOUT_MS);

const running = () => document.getElementById("status").textContent.startsWith("SPLASH.EXE is running");

// Each run: its start (the page's own, "Run again", or the maker's), then keys.
async function profileRuns(page, picture) {
	const again = async () => {
		await page.click("#again");
		await page.waitForFunction(running, { timeout: STEP_TIMEOUT_MS, polling: 20 });
	};
	await page.waitForFunction(running, { timeout: STEP_TIMEOUT_MS, polling: 20 });
	// At rest, quiet keys, then Space.
	await sleep(3000);
	for (const quiet of ["Shift", "CapsLock", "Control", "Alt"])
		await page.keyboard.press(quiet);
	await sleep(1000);
	await page.keyboard.press("Space");
	await ended(page, "at rest");
	// A key in the fade in; the keypad; a function key.
	for (const [key, after] of [["ArrowUp", 200], ["Numpad5", 3000], ["F1", 3000]]) {
		await again();
		await sleep(after);
		await page.keyboard.press(key);
		await ended(page, key);
	}
	// A made splash, ended with Escape.
	await page.waitForFunction(() => !document.getElementById("maker-file").disabled, { timeout: STEP_TIMEOUT_MS });
	await (await page.$("#maker-file")).uploadFile(picture);
	await page.waitForFunction(() => document.getElementById("maker-figures").textContent !== "",
		{ timeout: STEP_TIMEOUT_MS, polling: 50 }).catch(() => fail("the maker never made the splash"));
	await page.waitForFunction(running, { timeout: STEP_TIMEOUT_MS, polling: 20 });
	await sleep(3000);
	await page.focus("#canvas");
	await page.keyboard.press("Escape");
	await ended(page, "made");
	// Every worker's counts, the last one's too.
	await page.waitForFunction(() => window.__profiles.length >= 5, { timeout: STEP_TIMEOUT_MS, polling: 100 })
		.catch(() => fail("the workers did not all hand over their counts"));
	return page.evaluate(() => window.__profiles);
}

async function main() {
	const { values: options } = util.parseArgs({
		options: { page: { type: "string" }, picture: { type: "string" }, out: { type: "string" } },
	});
	if (!options.page || !options.picture || !options.out)
		fail("usage: profile_emulator.js --page DIR --picture FILE --out LIST");
	const work = fs.mkdtempSync(path.join(os.tmpdir(), "splash-profile-"));
	try {
		// The page with the whole emulator, counting its calls, in place of its first part;
		// without the rest, which has nothing to fill in it.
		const copy = path.join(work, "web");
		fs.cpSync(options.page, copy, { recursive: true });
		for (const name of ["wdosbox.wasm", "wdosbox-rest.wasm"])
			for (const suffix of ["", ".gz", ".br"])
				fs.rmSync(path.join(copy, name + suffix), { force: true });
		wasmSplit("--instrument", path.join(dist, "wdosbox.wasm"), "-o", path.join(copy, "wdosbox.wasm"));

		const server = await listen(createServer(copy));
		const origin = "http://127.0.0.1:" + server.address().port;
		const { browser, close } = await startChromium(puppeteer, server, origin, [], [], VIEWPORT.desktop);
		let profiles;
		try {
			const page = await browser.newPage();
			page.on("pageerror", (e) => console.error("uncaught in the page: " + e.message));
			await withoutServiceWorker(page);
			await page.evaluateOnNewDocument(hookPage, hookWorker.toString());
			await page.goto(origin + "/", { waitUntil: "load" });
			profiles = await profileRuns(page, path.resolve(options.picture));
		} finally {
			await close();
		}

		const files = profiles.map((b64, i) => {
			const file = path.join(work, "profile-" + i);
			fs.writeFileSync(file, Buffer.from(b64, "base64"));
			return file;
		});
		const merged = path.join(work, "profile");
		wasmSplit("--merge-profiles", ...files, "-o", merged);
		const first = path.join(work, "first.wasm");
		wasmSplit("--profile=" + merged, "--symbolmap", path.join(dist, "wdosbox.wasm"),
			"-o1", first, "-o2", path.join(work, "rest.wasm"));
		await writeList(first + ".symbols", options.out);
	} finally {
		fs.rmSync(work, { recursive: true, force: true });
	}
}

// The first part's functions (wasm-split names a function of a module without names by its
// index), by the package's names, in the order of the module, one the map has no name for
// by its index in brackets; imports, always the first part's, left out.
async function writeList(firstSymbols, out) {
	const { readSymbols } = await import(path.join(root, "web/split_emulator.mjs"));
	const names = readSymbols(path.join(dist, "wdosbox.js.symbols")).byIndex;
	const imported = WebAssembly.Module.imports(new WebAssembly.Module(fs.readFileSync(path.join(dist, "wdosbox.wasm"))))
		.filter((i) => i.kind === "function").length;
	const kept = fs.readFileSync(firstSymbols, "utf8").split("\n")
		.map((line) => line.slice(line.indexOf(":") + 1))
		.filter((name) => /^\d+$/.test(name))
		.map(Number)
		.filter((index) => index >= imported)
		.sort((a, b) => a - b)
		.map((index) => names.get(index) ?? "(" + index + ")");
	const version = JSON.parse(fs.readFileSync(path.join(dist, "../package.json"), "utf8")).version;
	fs.writeFileSync(out + ".part", "# SPDX-License-Identifier: GPL-3.0-or-later\n" +
		"# The emulator's functions the page's runs call, written by " +
		"tests/web/profile_emulator.js\n# for emulators " + version + ".\n" + kept.join("\n") + "\n");
	fs.renameSync(out + ".part", out);
	console.log(out + ": " + kept.length + " functions of " + names.size);
}

main().catch((e) => {
	console.error(e instanceof TestFailure ? e.message : e);
	process.exit(1);
});
