// SPDX-License-Identifier: GPL-3.0-or-later
// The page's service worker: after one visit every file the page loads (the emulator's, the
// maker's, the page's own) is kept in this browser, so that a reload, a new tab or a visit
// with no network plays the splash and makes new ones with no round trip. The build writes
// BUILD above this line: its name, and every file with its SHA-256.
//
// One cache for each build, filled whole before this worker takes over and checked file by
// file against the build's digests: a page is served from one build's cache alone, never half
// old and half new. A newer build's worker waits until no page of the older one is open, then
// drops the older cache.
"use strict";

const CACHE = "splash-" + BUILD.name;

// A file's SHA-256, in hexadecimal.
async function digest(response) {
	const hash = await crypto.subtle.digest("SHA-256", await response.clone().arrayBuffer());
	return Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, "0")).join("");
}

// A file as the build wrote it: first from the browser's own cache (the page has just
// downloaded most of them), from the network when that copy is missing or of another build.
async function fetchChecked(name, sha256) {
	for (const cache of ["force-cache", "reload"]) {
		const response = await fetch(name, { cache });
		if (response.ok && (sha256 === null || (await digest(response)) === sha256))
			return response;
	}
	throw new Error(name + ": the server's copy is not this build's");
}

self.addEventListener("install", function (event) {
	event.waitUntil((async function () {
		const cache = await caches.open(CACHE);
		// The page's address itself, as index.html.
		const entries = [...Object.entries(BUILD.files), ["./", BUILD.files["index.html"]]];
		const responses = await Promise.all(entries.map(([name, sha256]) => fetchChecked(name, sha256)));
		await Promise.all(entries.map(([name], i) => cache.put(name, responses[i])));
	})());
});

self.addEventListener("activate", function (event) {
	event.waitUntil((async function () {
		for (const name of await caches.keys())
			if (name.startsWith("splash-") && name !== CACHE)
				await caches.delete(name);
		await self.clients.claim();
	})());
});

// A kept file answers at once, whatever the query (a test's ?stall-seconds=); any other
// request goes to the network as it would without this worker.
self.addEventListener("fetch", function (event) {
	const request = event.request;
	if (request.method !== "GET" || new URL(request.url).origin !== location.origin)
		return;
	event.respondWith((async function () {
		const cache = await caches.open(CACHE);
		const kept = await cache.match(request, { ignoreSearch: true, ignoreVary: true });
		return kept || fetch(request);
	})());
});
