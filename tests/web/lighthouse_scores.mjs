// SPDX-License-Identifier: GPL-3.0-or-later
// `make lighthouse`: the page of `make web` audited by Lighthouse as a phone on a slow link
// (its default), in Debian's Chromium, headless: the four scores, the largest paint and what
// the audit says holds the page back. A benchmark that prints figures; no score is a verdict.
// Usage: lighthouse_scores.mjs --page DIR [--runs N]
import path from "node:path";
import util from "node:util";
import { createRequire } from "node:module";
import lighthouse from "lighthouse";

const require = createRequire(import.meta.url);
const puppeteer = require("puppeteer-core");
const { createServer } = require("../../web/serve.js");
const { findChromium, listen } = require("./browser.js");

const { values: options } = util.parseArgs({
	options: { page: { type: "string" }, runs: { type: "string", default: "1" } },
});
const runs = Number(options.runs);
if (!options.page || !Number.isInteger(runs) || runs < 1) {
	console.error("usage: lighthouse_scores.mjs --page DIR [--runs N]");
	process.exit(2);
}

const server = await listen(createServer(path.resolve(options.page)));
const url = "http://127.0.0.1:" + server.address().port + "/";
// Chromium's sandbox refuses to start as root; other users keep it.
const flags = ["--disable-gpu", "--no-first-run", "--disable-background-networking",
	"--disable-component-update", "--disable-sync"];
if (process.getuid && process.getuid() === 0)
	flags.push("--no-sandbox");
// The page's largest paint once the picture is up, on a phone's screen upright, from the
// browser's own observer (this Lighthouse cannot always name the element).
async function largestPaint() {
	const page = await browser.newPage();
	try {
		await page.emulate(puppeteer.KnownDevices["Pixel 5"]);
		await page.evaluateOnNewDocument(() => {
			window.__largest = [];
			new PerformanceObserver((list) => {
				for (const e of list.getEntries()) {
					const el = e.element;
					window.__largest.push((e.startTime / 1000).toFixed(2) + " s, " + (el ? el.tagName.toLowerCase() +
						(el.id ? "#" + el.id : el.className ? "." + el.className : "") : "an element gone") +
						", " + e.size + " px²");
				}
			}).observe({ type: "largest-contentful-paint", buffered: true });
		});
		await page.goto(url, { waitUntil: "load" });
		await page.waitForFunction(() => window.splashPage !== undefined, { timeout: 60000 });
		await new Promise((resolve) => setTimeout(resolve, 3000));
		return (await page.evaluate(() => window.__largest)).join("; then ") || "none";
	} finally {
		await page.close();
	}
}

// Lighthouse drives the browser through its debugging port, a free one Chromium picks.
const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args: flags });
const port = Number(new URL(browser.wsEndpoint()).port);
try {
	for (let i = 0; i < runs; i++) {
		const { lhr } = await lighthouse(url, {
			port, output: "json", logLevel: "error",
			onlyCategories: ["performance", "accessibility", "best-practices", "seo"],
		});
		const scores = Object.values(lhr.categories).map((c) => c.title + " " + Math.round(c.score * 100));
		const lcp = lhr.audits["largest-contentful-paint"];
		const element = lhr.audits["largest-contentful-paint-element"]?.details?.items?.[0]?.items?.[0]?.node;
		console.log(scores.join(", ") + "; largest paint " + lcp.displayValue +
			(element ? " (" + element.snippet + ")" : ""));
		// Every audit that did not pass in full, with what it says.
		for (const audit of Object.values(lhr.audits))
			if (audit.score !== null && audit.score < 1 && audit.scoreDisplayMode !== "informative")
				console.log("  " + audit.title + (audit.displayValue ? ": " + audit.displayValue : ""));
	}
	console.log("largest paint on a phone, as Chromium's own observer saw it: " + await largestPaint());
} finally {
	await browser.close();
	server.close();
}
