// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the page's picture maker in headless Chromium: for each picture, the time from
// the file given to the block made, to the new SPLASH.EXE running and to its picture fully
// faded in, and the PSNR the page prints beside picblock's for the same file. A 12 MP and a
// 200 MP JPEG are made here; any other pictures are named on the command line. The last
// screenshot, of the first picture named, is maker.png in the output folder.
// Usage: maker_bench.js --page DIR --picblock PICBLOCK --out DIR [PICTURE...]
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const util = require("util");

const root = path.resolve(__dirname, "../..");
const puppeteer = require(path.join(root, "node_modules/puppeteer-core"));
const { createServer } = require(path.join(root, "web/serve.js"));
const { TestFailure, fail, listen, startChromium } = require("./browser.js");

const TIMEOUT_MS = 120000;

function run(command, args) {
	const done = childProcess.spawnSync(command, args, { encoding: "utf8" });
	if (done.error || done.status !== 0)
		fail(command + " " + args.join(" ") + ": " + (done.error ? done.error.message : (done.stdout + done.stderr).trim()));
	return done.stdout.trim();
}

// A baseline greyscale JPEG of one mid grey, written directly: every 8x8 block is a DC
// difference of 0 and an end of block, one bit each with one-code Huffman tables, so even
// 200 MP is a small file made at once.
function greyJpeg(file, width, height) {
	const segment = (marker, body) => Buffer.concat([Buffer.from([0xff, marker, (body.length + 2) >> 8,
		(body.length + 2) & 255]), Buffer.from(body)]);
	const oneCode = (tableClass) => [tableClass << 4, 1, ...new Array(15).fill(0), 0];
	const blocks = Math.ceil(width / 8) * Math.ceil(height / 8);
	const data = Buffer.alloc(Math.ceil(blocks * 2 / 8));
	const bits = blocks * 2;
	if (bits % 8)
		data[data.length - 1] = (1 << (8 - bits % 8)) - 1; // padded with ones
	fs.writeFileSync(file, Buffer.concat([
		Buffer.from([0xff, 0xd8]),
		segment(0xdb, [0, ...new Array(64).fill(1)]),
		segment(0xc0, [8, height >> 8, height & 255, width >> 8, width & 255, 1, 1, 0x11, 0]),
		segment(0xc4, [...oneCode(0), ...oneCode(1)]),
		segment(0xda, [1, 1, 0x00, 0, 63, 0]),
		data,
		Buffer.from([0xff, 0xd9]),
	]));
}

function psnrOf(line) {
	const m = / PSNR ([0-9.]+) dB/.exec(line);
	return m ? m[1] : line.includes("PSNR exact") ? "exact" : "-";
}

async function main() {
	const { values: options, positionals } = util.parseArgs({
		options: { page: { type: "string" }, picblock: { type: "string" }, out: { type: "string" } },
		allowPositionals: true,
	});
	if (!options.page || !options.picblock || !options.out)
		fail("usage: maker_bench.js --page DIR --picblock PICBLOCK --out DIR [PICTURE...]");
	const out = path.resolve(options.out);
	fs.mkdirSync(out, { recursive: true });

	// A 12 MP photograph-like JPEG and a 200 MP one, made once.
	const twelve = path.join(out, "photo-12mp.jpg");
	if (!fs.existsSync(twelve))
		run("convert", ["-size", "1000x750", "-seed", "7", "plasma:fractal", "-blur", "0x1",
			"-resize", "4000x3000!", "-attenuate", "0.3", "+noise", "Gaussian", "-quality", "90", twelve]);
	const huge = path.join(out, "photo-200mp.jpg");
	if (!fs.existsSync(huge))
		greyJpeg(huge, 16000, 12500);
	const pictures = [...positionals.map((p) => path.resolve(p)), twelve, huge];

	const offMachine = [], browserOwn = [];
	const server = await listen(createServer(options.page));
	const origin = "http://127.0.0.1:" + server.address().port;
	const { browser, close } = await startChromium(puppeteer, server, origin, offMachine, browserOwn,
		{ width: 900, height: 1250 });
	const rows = [];
	try {
		const page = await browser.newPage();
		await page.goto(origin + "/", { waitUntil: "load" });
		await page.waitForFunction(() => !document.getElementById("maker-file").disabled, { timeout: TIMEOUT_MS });
		const input = await page.$("#maker-file");
		for (const [n, picture] of pictures.entries()) {
			const name = path.basename(picture);
			// The page's own clock: each step seen on the next animation frame.
			await page.evaluate(() => {
				document.getElementById("maker-figures").textContent = "";
				document.getElementById("maker-problem").hidden = true;
				document.getElementById("status").textContent = "";
				window.__given = performance.now();
			});
			await input.uploadFile(picture);
			const made = await page.waitForFunction((name) => {
				const figures = document.getElementById("maker-figures").textContent;
				const problem = document.getElementById("maker-problem");
				if (figures.startsWith(name + ":") || !problem.hidden)
					return { at: performance.now() - window.__given, figures, problem: problem.hidden ? "" : problem.textContent };
				return false;
			}, { timeout: TIMEOUT_MS, polling: "raf" }, name).then((h) => h.jsonValue());
			const row = { name, made: made.at, figures: made.figures || made.problem };
			if (!made.problem) {
				row.running = await page.waitForFunction(() =>
					document.getElementById("status").textContent.startsWith("SPLASH.EXE is running") &&
					performance.now() - window.__given, { timeout: TIMEOUT_MS, polling: "raf" }).then((h) => h.jsonValue());
				// Fully faded in: the screen's brightest pixel stops changing for 100 ms.
				row.up = await page.waitForFunction(() => {
					const c = document.getElementById("canvas");
					const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
					let sum = 0;
					for (let i = 0; i < d.length; i += 4)
						sum += d[i] + d[i + 1] + d[i + 2];
					const now = performance.now();
					const w = window.__watch || (window.__watch = { sum: -1, since: now });
					if (sum !== w.sum) {
						w.sum = sum;
						w.since = now;
						return false;
					}
					if (sum === 0 || now - w.since < 100)
						return false;
					window.__watch = null;
					return w.since - window.__given;
				}, { timeout: TIMEOUT_MS, polling: "raf" }).then((h) => h.jsonValue());
				const cli = childProcess.spawnSync(options.picblock, ["import", picture, path.join(out, name + ".bin")],
					{ encoding: "utf8" });
				row.cli = (cli.stdout + cli.stderr).trim().split("\n").pop();
				if (n === 0)
					await page.screenshot({ path: path.join(out, "maker.png") });
			}
			rows.push(row);
		}
	} finally {
		await close();
	}

	const pad = (s, n) => String(s).padEnd(n);
	const ms = (v) => (v === undefined ? "-" : v.toFixed(0)).padStart(9);
	console.log("Picture maker figures: Chromium, headless; ms from the file given, on the page's clock\n");
	console.log(pad("picture", 24) + "     made  running   faded in   page dB  picblock dB");
	for (const r of rows)
		console.log(pad(r.name, 24) + ms(r.made) + ms(r.running) + ms(r.up) + "  " +
			psnrOf(r.figures).padStart(8) + "  " + (r.cli ? psnrOf(r.cli) : "-").padStart(11));
	console.log("");
	for (const r of rows)
		console.log("page: " + r.figures + (r.cli ? "\npicblock: " + r.cli : ""));
	if (offMachine.length)
		fail("requests off the machine: " + offMachine.join(", "));
}

main().catch((e) => {
	console.error(e instanceof TestFailure ? e.message : e);
	process.exit(1);
});
