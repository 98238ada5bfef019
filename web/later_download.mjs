// SPDX-License-Identifier: GPL-3.0-or-later
// The downloads after the first picture (the picture maker's files, the rest of the
// emulator's WebAssembly) under the page's one deadline: a download that gets nothing
// for STALL_SECONDS (page_start.js's, which a test shortens with ?stall-seconds=N) has
// stalled, and each way a download fails is said in a sentence a person reads, ending in
// what to do.
export const STALL_SECONDS = window.splashStart.stallSeconds;

// A download that failed, in words; `retry` false where trying again cannot help.
export class DownloadFailure extends Error {
	constructor(sentence, retry = true) {
		super(sentence);
		this.retry = retry;
	}
}

// The bytes of `url` ("the picture maker's WebAssembly code"), every step forward putting the
// deadline off again.
export async function download(url, what, seconds = STALL_SECONDS) {
	const abort = new AbortController();
	let stalled = false, deadline = 0;
	const progressed = () => {
		clearTimeout(deadline);
		deadline = setTimeout(() => {
			stalled = true;
			abort.abort();
		}, seconds * 1000);
	};
	const broke = (sentence) => new DownloadFailure(stalled ? "The download of " + what + " (" + url +
		") stalled: nothing arrived for " + seconds + " seconds. Check the network and try again." : sentence);
	try {
		progressed();
		let response;
		try {
			response = await fetch(url, { signal: abort.signal });
		} catch (e) {
			throw broke(connectionFailed(what, url).message);
		}
		if (!response.ok)
			throw notSent(what, url, response.status, response.statusText);
		const parts = [];
		let length = 0;
		try {
			const reader = response.body.getReader();
			for (;;) {
				progressed();
				const { done, value } = await reader.read();
				if (done)
					break;
				parts.push(value);
				length += value.length;
			}
		} catch (e) {
			throw broke("The download of " + what + " (" + url + ") broke off. Check the network and try again.");
		}
		const bytes = new Uint8Array(length);
		let at = 0;
		for (const part of parts) {
			bytes.set(part, at);
			at += part.length;
		}
		return bytes;
	} finally {
		clearTimeout(deadline);
	}
}

// The sentences for a file the connection lost, and one the server would not send.
export function connectionFailed(what, url) {
	return new DownloadFailure("The page could not download " + what + " (" + url + "): the connection failed. " +
		"Check the network and try again.");
}

export function notSent(what, url, status, statusText) {
	return new DownloadFailure("The server did not send " + what + " (" + url + ": " + status + " " + statusText +
		"). Try again; if it keeps failing, the site was copied without all of its files.");
}

// The sentence for a file that came whole but is not what it should be.
export function damaged(what, url, why) {
	return new DownloadFailure(what[0].toUpperCase() + what.slice(1) + " (" + url + ") arrived damaged: " + why +
		". Try again; if it keeps failing, the site's copy of the file is broken.");
}
