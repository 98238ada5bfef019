// SPDX-License-Identifier: GPL-3.0-or-later
// The page's first script, inline in index.html's head (write_index.mjs writes it there, with
// START: the emulator's files, what each is, and the size of each). From the first round trip
// on it downloads the emulator's files side by side and shows their bytes and percent on the
// screen as they arrive, before any other script has come; splash.js takes the downloads over
// (window.splashStart). Every file is under one deadline: a download that gets nothing for
// STALL_SECONDS fails. The page's own scripts too: one that the server does not send, that
// the connection loses, or that stalls is said in words, with a "Try again" that reloads.
"use strict";

(function () {
	const START = null;
	// A test may make the deadline shorter with ?stall-seconds=N.
	const STALL_SECONDS = Number(new URLSearchParams(location.search).get("stall-seconds")) || 15;
	const element = (id) => document.getElementById(id);

	// A download's failure, in the sentence the page shows; drop names the file to fetch again.
	function failure(sentence, name) {
		const e = new Error(sentence);
		e.sentence = sentence;
		e.drop = name === undefined ? [] : [name];
		return e;
	}

	let lastStep = performance.now(); // any file's step forward
	// name -> { done: Promise<Uint8Array>, loaded, total }, and for WebAssembly module: the
	// Promise of its module, compiled as the bytes arrive
	const downloads = new Map();

	function download(name) {
		const what = START.files[name];
		const entry = { loaded: 0, total: 0 };
		// Every step forward (the answer, each part of the body) puts the deadline off again.
		const abort = new AbortController();
		let stalled = false, deadline = 0;
		const progressed = () => {
			lastStep = performance.now();
			clearTimeout(deadline);
			deadline = setTimeout(() => {
				stalled = true;
				abort.abort();
			}, STALL_SECONDS * 1000);
		};
		const broke = (sentence) => failure(stalled ?
			"The download of " + what + " (" + name + ") stalled: nothing arrived for " +
			STALL_SECONDS + " seconds. Check the network and try again." : sentence, name);
		entry.done = (async function () {
			let response;
			progressed();
			try {
				response = await fetch(name, { signal: abort.signal });
			} catch (e) {
				throw broke("The page could not download " + what + " (" + name +
					"): the connection failed. Check the network and try again.");
			}
			if (!response.ok)
				throw failure("The server did not send " + what + " (" + name + ": " +
					response.status + " " + response.statusText + "). Try again; if it keeps " +
					"failing, the site was copied without all of its files.", name);
			// The size the build wrote: a compressed response's Content-Length is not that of
			// what the reader hands over.
			entry.total = START.sizes[name] || 0;
			const parts = [];
			// The WebAssembly compiled as it arrives: ready about when its last byte is.
			const compiling = name.endsWith(".wasm") && typeof WebAssembly.compileStreaming === "function" ?
				new TransformStream() : null;
			const writer = compiling && compiling.writable.getWriter();
			if (compiling) {
				entry.module = WebAssembly.compileStreaming(new Response(compiling.readable,
					{ headers: { "Content-Type": "application/wasm" } }));
				entry.module.catch(() => {});
			}
			try {
				const reader = response.body.getReader();
				for (;;) {
					progressed();
					const { done, value } = await reader.read();
					if (done)
						break;
					parts.push(value);
					if (writer)
						writer.write(value).catch(() => {});
					entry.loaded += value.length;
					showProgress();
				}
			} catch (e) {
				if (writer)
					writer.abort().catch(() => {});
				throw broke("The download of " + what + " (" + name +
					") broke off. Check the network and try again.");
			}
			if (writer)
				writer.close().catch(() => {});
			const bytes = new Uint8Array(entry.loaded);
			let at = 0;
			for (const part of parts) {
				bytes.set(part, at);
				at += part.length;
			}
			return bytes;
		})();
		entry.done.finally(() => clearTimeout(deadline)).catch(() => {});
		// A failed download is fetched again on the next try.
		entry.done.catch(function () {
			if (downloads.get(name) === entry)
				downloads.delete(name);
		});
		downloads.set(name, entry);
		return entry;
	}

	function showProgress() {
		const message = element("message"), progress = element("progress");
		if (message === null || progress === null || stopped)
			return;
		let loaded = 0, total = 0, known = true;
		for (const entry of downloads.values()) {
			loaded += entry.loaded;
			total += entry.total;
			known = known && entry.total > 0;
		}
		const mb = (n) => (n / 1e6).toFixed(2);
		let text = null;
		if (known && total > 0) {
			progress.max = total;
			progress.value = loaded;
			text = "Loading the emulator: " + Math.floor(100 * loaded / total) + " % (" +
				mb(loaded) + " of " + mb(total) + " MB)";
		} else if (loaded > 0) {
			progress.removeAttribute("value");
			text = "Loading the emulator: " + mb(loaded) + " MB";
		}
		if (text !== null && message.textContent !== text)
			message.textContent = text;
	}

	// The page cannot go on: the sentence on the screen and in the status line; with retry,
	// a "Try again" that reloads the page.
	let stopped = false;
	function stop(sentence, retry) {
		stopped = true;
		for (const entry of downloads.values())
			entry.done.catch(() => {});
		const show = function () {
			element("message").textContent = sentence;
			element("status").textContent = sentence;
			element("progress").hidden = true;
			const again = element("again");
			again.textContent = "Try again";
			again.hidden = !retry;
			again.onclick = () => location.reload();
			element("panel").hidden = false;
			if (retry)
				again.focus({ preventScroll: true });
		};
		document.readyState === "loading" ? document.addEventListener("DOMContentLoaded", show) : show();
	}

	if (typeof WebAssembly !== "object") {
		// Nothing to download and nothing a retry would change.
		stop("This browser cannot run WebAssembly, which the emulator needs. Try a current " +
			"browser, or one where WebAssembly is not switched off.", false);
		window.splashStart = { stopped: true, stallSeconds: STALL_SECONDS };
		return;
	}
	for (const name of Object.keys(START.files))
		download(name);

	// The page's own scripts: each one that fails to load, by its address.
	const failedScripts = [];
	window.addEventListener("error", function (e) {
		if (e.target instanceof HTMLScriptElement)
			failedScripts.push(e.target.src);
	}, true);
	// Finished loads count as steps forward too.
	if (typeof PerformanceObserver === "function")
		new PerformanceObserver(() => (lastStep = performance.now())).observe({ type: "resource" });

	// A page script that did not come: the one the server refused by its status, else the
	// connection; the module a script imports fails as that script.
	function scriptsFailed() {
		const ours = (entry) => entry.name.startsWith(location.origin) && /\.m?js$/.test(new URL(entry.name).pathname);
		const refused = performance.getEntriesByType("resource").find((entry) => ours(entry) && entry.responseStatus >= 400);
		const name = (url) => new URL(url).pathname.split("/").pop();
		if (refused)
			return stop("The server did not send one of the page's own scripts (" + name(refused.name) + ": " +
				refused.responseStatus + "). Try again; if it keeps failing, the site was copied without all " +
				"of its files.", true);
		stop("The page could not download its own scripts (" + failedScripts.map(name).join(", ") +
			"): the connection failed. Check the network and try again.", true);
	}

	window.splashStart = {
		downloads,
		download,
		stallSeconds: STALL_SECONDS,
		showProgress,
		stopped: false,
		arrived: false,
	};
	// Every page script has run once the document is parsed: splash.js says it has come, and a
	// script that failed has been seen.
	document.addEventListener("DOMContentLoaded", function () {
		clearInterval(watch);
		if (failedScripts.length > 0 || !window.splashStart.arrived) {
			window.splashStart.stopped = true;
			failedScripts.length > 0 ? scriptsFailed() :
				stop("The page's own script could not run. Try again; if it keeps failing, the site's " +
					"copy of it is broken.", true);
		}
	});
	// The page's own scripts not yet arrived: those its head and body name, less those loaded.
	function pending() {
		const loaded = new Set(performance.getEntriesByType("resource").map((entry) => entry.name));
		const named = Array.from(document.querySelectorAll("script[src], link[rel=modulepreload]"),
			(e) => e.src || e.href);
		return [...new Set(named.filter((url) => !loaded.has(url)).map((url) => new URL(url).pathname.split("/").pop()))];
	}
	// Until then a script that gets nothing, while no other file does either, stalls.
	const watch = setInterval(function () {
		if (performance.now() - lastStep > STALL_SECONDS * 1000) {
			clearInterval(watch);
			window.splashStart.stopped = true;
			const names = pending();
			stop("The download of the page's own scripts" + (names.length ? " (" + names.join(", ") + ")" : "") +
				" stalled: nothing arrived for " + STALL_SECONDS + " seconds. Check the network and try again.", true);
		}
	}, 1000);
})();
