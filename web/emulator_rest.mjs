// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator's WebAssembly in its two parts (split_emulator.mjs): wdosbox.wasm, every
// function the page's runs call, comes before the first picture; the rest comes after it and
// is laid into each run's instance, so that any function a run might still call is there.
// A call of the rest before it is laid in reaches a placeholder, which fetches it then and
// there, the worker waiting for it.
import { REST_FILE, REST_WHAT } from "./page_files.mjs";

// The table the first part exports for the rest to fill (wasm-split's name for it).
const TABLE = "table";

// Runs in the emulator's worker before the emulator's own script. The first part is
// instantiated with placeholders for the rest; the rest, sent by the page or fetched at its
// first call, is instantiated over the first part's exports, its functions written into the
// table where the placeholders were.
function inWorker(restUrl, table, what) {
	let rest = null; // the rest's module
	let first = null; // the first part's exports
	let laidIn = false;
	function layIn() {
		if (laidIn || rest === null || first === null)
			return;
		new WebAssembly.Instance(rest, { primary: first });
		laidIn = true;
	}
	// The page says a failure in its words; the run cannot go on.
	function fetchNow(slot) {
		postMessage({ name: "splash-rest-early", slot });
		const request = new XMLHttpRequest();
		request.open("GET", restUrl, false);
		request.responseType = "arraybuffer";
		try {
			request.send();
		} catch (e) {
			// status 0: the connection failed
		}
		if (request.status !== 200) {
			postMessage({ name: "splash-rest-failed", status: request.status, statusText: request.statusText });
			throw new Error("the emulator needed " + what + ", which did not come");
		}
		try {
			rest = new WebAssembly.Module(request.response);
		} catch (e) {
			postMessage({ name: "splash-rest-failed", damaged: true });
			throw e;
		}
	}
	// A placeholder is named by its slot in the table: once the rest is in, the call goes on
	// to the function that slot then holds.
	const placeholder = new Proxy({}, {
		get: (_, slot) => function (...args) {
			if (!laidIn) {
				if (rest === null)
					fetchNow(Number(slot));
				layIn();
			}
			return first[table].get(Number(slot))(...args);
		},
	});
	const instantiate = WebAssembly.instantiate;
	WebAssembly.instantiate = async function (module, imports) {
		const made = await instantiate.call(WebAssembly, module, { ...imports, placeholder });
		first = (made instanceof WebAssembly.Instance ? made : made.instance).exports;
		layIn();
		return made;
	};
	self.addEventListener("message", function (e) {
		if (e.data && e.data.name === "splash-rest") {
			rest = e.data.module;
			layIn();
		}
	});
}

// The worker's script: this before the emulator's own.
export function workerScript(emulatorScript) {
	const restUrl = new URL(REST_FILE, location.href).href;
	return new Blob(["(" + inWorker + ")(" + [restUrl, TABLE, REST_WHAT].map((s) => JSON.stringify(s)).join(", ") +
		");\n", emulatorScript], { type: "text/javascript" });
}

// The rest, compiled once, for every run's worker; null until it has come. A download that
// fails is tried again at the next run.
let module = null;
let loading = null;
const waiting = new Set();

export function sendRest(worker) {
	if (module !== null)
		worker.postMessage({ name: "splash-rest", module });
	else
		waiting.add(worker);
}

export function forget(worker) {
	waiting.delete(worker);
}

// What the worker said of the rest it could not fetch, as the page's sentence.
export async function restFailure(said) {
	const { connectionFailed, damaged, notSent } = await import("./later_download.mjs");
	return (said.damaged ? damaged(REST_WHAT, REST_FILE, "it is cut short, or no WebAssembly module") :
		said.status === 0 ? connectionFailed(REST_WHAT, REST_FILE) :
			notSent(REST_WHAT, REST_FILE, said.status, said.statusText)).message;
}

export function loadRest() {
	loading ||= (async function () {
		const { download, damaged } = await import("./later_download.mjs");
		const bytes = await download(REST_FILE, REST_WHAT);
		try {
			module = await WebAssembly.compile(bytes);
		} catch (e) {
			throw damaged(REST_WHAT, REST_FILE, "it is cut short, or no WebAssembly module");
		}
		for (const worker of waiting)
			sendRest(worker);
		waiting.clear();
	})().catch(function (e) {
		// The runs go on without it: a function of the rest is then fetched when first called.
		console.warn(e.message);
		loading = null;
	});
	return loading;
}
