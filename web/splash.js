// Fetches the emulator and splash.jsdos once, runs SPLASH.EXE in the emulator's worker,
// draws every frame it sends onto the canvas, and stops the worker once the program has
// ended, with its return code shown and announced.
// RUN.BAT's lines, sent to NUL: the page reads them from the console's output.
import { pageGoLine, splashRcTag, saidErrorlevel } from "./batch_lines.mjs";
import { screenHeight, screenWidth } from "./splash_facts.mjs";

const canvas = document.getElementById("canvas");
const context = canvas.getContext("2d");
// Mode 13h's size until the first frame sets the canvas's own.
canvas.width = screenWidth;
canvas.height = screenHeight;
const statusLine = document.getElementById("status");
const panel = document.getElementById("panel");
const message = document.getElementById("message");
const progress = document.getElementById("progress");
const again = document.getElementById("again");

const KEY_ENTER = splashKeys.codes.Enter;
const KEY_SPACE = splashKeys.codes.Space;
// A worker that has not reached DOS by then is taken as failed: the page offers a retry.
const START_TIMEOUT_MS = 30000;
// After the return code, the frame of text mode; DOSBox sets it up some 50 ms late.
const LAST_FRAME_WAIT_MS = 2000;

// Every file the page loads itself, and what it is, for the sentences.
const FILES = {
	"emulators.js": "the emulator's script",
	"wdosbox.js": "the emulator's worker",
	"wdosbox.wasm": "the emulator's WebAssembly code",
	"splash.jsdos": "SPLASH.EXE's bundle",
};
const downloads = new Map(); // name -> { done: Promise<Uint8Array>, loaded, total }
const ready = {}; // what has been made of each file, kept for every later run

// A failure to start, told as the page shows it; drop names the files to fetch again.
class StartFailure extends Error {
	constructor(sentence, drop) {
		super(sentence);
		this.drop = drop || [];
	}
}

let run = null; // the run under way: { worker, ci, ... }
let overlay = null; // a bundle from the picture maker, its files over the page's own
let starts = 0; // a start overtaken by a later one (a picture made meanwhile) gives way
let image = null;
const held = new Set();

function download(name) {
	const entry = { loaded: 0, total: 0 };
	entry.done = (async function () {
		let response;
		try {
			response = await fetch(name);
		} catch (e) {
			throw new StartFailure("The page could not download " + FILES[name] + " (" + name +
				"): the connection failed. Check the network and try again.", [name]);
		}
		if (!response.ok)
			throw new StartFailure("The server did not send " + FILES[name] + " (" + name + ": " +
				response.status + " " + response.statusText + "). Try again; if it keeps " +
				"failing, the site was copied without all of its files.", [name]);
		entry.total = Number(response.headers.get("Content-Length")) || 0;
		const parts = [];
		try {
			const reader = response.body.getReader();
			for (;;) {
				const { done, value } = await reader.read();
				if (done)
					break;
				parts.push(value);
				entry.loaded += value.length;
				showProgress();
			}
		} catch (e) {
			throw new StartFailure("The download of " + FILES[name] + " (" + name +
				") broke off. Check the network and try again.", [name]);
		}
		const bytes = new Uint8Array(entry.loaded);
		let at = 0;
		for (const part of parts) {
			bytes.set(part, at);
			at += part.length;
		}
		return bytes;
	})();
	// A failed download is fetched again on the next try.
	entry.done.catch(function () {
		if (downloads.get(name) === entry)
			downloads.delete(name);
	});
	downloads.set(name, entry);
	return entry;
}

function fetched(name) {
	return (downloads.get(name) || download(name)).done;
}

function showProgress() {
	if (ready.all)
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

function damaged(name, why) {
	return new StartFailure(FILES[name][0].toUpperCase() + FILES[name].slice(1) + " (" + name +
		") arrived damaged: " + why + ". Try again; if it keeps failing, the site's copy " +
		"of the file is broken.", [name]);
}

async function loadScript(bytes) {
	const url = URL.createObjectURL(new Blob([bytes], { type: "text/javascript" }));
	try {
		await new Promise(function (resolve, reject) {
			const script = document.createElement("script");
			script.src = url;
			script.onload = resolve;
			script.onerror = reject;
			document.head.appendChild(script);
		});
	} catch (e) {
		throw damaged("emulators.js", "the browser could not run it");
	} finally {
		URL.revokeObjectURL(url);
	}
	if (typeof emulators !== "object" || typeof emulators.backend !== "function")
		throw damaged("emulators.js", "it does not define the emulator");
}

// A zip ends with its directory's end record (22 bytes and a comment of up to 64 KiB):
// a file cut short has none.
function wholeZip(b) {
	if (b.length < 22 || b[0] !== 0x50 || b[1] !== 0x4b)
		return false;
	for (let at = b.length - 22; at >= 0 && at >= b.length - 22 - 0xffff; at--)
		if (b[at] === 0x50 && b[at + 1] === 0x4b && b[at + 2] === 5 && b[at + 3] === 6)
			return at + 22 + (b[at + 20] | b[at + 21] << 8) === b.length;
	return false;
}

// Every file fetched and made ready once; later runs need no network.
async function prepare() {
	if (typeof WebAssembly !== "object")
		throw new StartFailure("This browser cannot run WebAssembly, which the emulator needs. " +
			"Try a current browser, or one where WebAssembly is not switched off.");
	const names = Object.keys(FILES).filter((name) => !(name in ready));
	const all = await Promise.allSettled(names.map(fetched));
	const failed = all.find((r) => r.status === "rejected");
	if (failed)
		throw failed.reason;
	const bytes = {};
	names.forEach((name, i) => (bytes[name] = all[i].value));
	if ("emulators.js" in bytes) {
		await loadScript(bytes["emulators.js"]);
		ready["emulators.js"] = true;
	}
	if ("wdosbox.wasm" in bytes) {
		try {
			ready["wdosbox.wasm"] = await WebAssembly.compile(bytes["wdosbox.wasm"]);
		} catch (e) {
			console.warn("wdosbox.wasm:", e.message);
			throw damaged("wdosbox.wasm", "it is cut short, or no WebAssembly module");
		}
	}
	if ("wdosbox.js" in bytes)
		ready["wdosbox.js"] = URL.createObjectURL(new Blob([bytes["wdosbox.js"]], { type: "text/javascript" }));
	if ("splash.jsdos" in bytes) {
		const b = bytes["splash.jsdos"];
		if (!wholeZip(b))
			throw damaged("splash.jsdos", "it is cut short, or no zip file");
		ready["splash.jsdos"] = b;
	}
	ready.all = true;
}

// The emulator in a worker of our own, made from the script fetched once and handed the
// module compiled once, so that no run fetches anything.
function startWorker(onFailure) {
	const sessionId = "splash-" + Date.now();
	const worker = new Worker(ready["wdosbox.js"]);
	let handler = null;
	const early = [];
	worker.onmessage = function (e) {
		const m = e.data;
		if (m && m.name !== undefined)
			handler ? handler(m.name, m.props) : early.push([m.name, m.props]);
	};
	worker.onerror = function (e) {
		e.preventDefault();
		onFailure(e.message || "the worker stopped");
	};
	const transport = {
		sessionId,
		net: null,
		sendMessageToServer(name, props, transfer) {
			worker.postMessage({ name, props }, transfer || []);
		},
		initMessageHandler(h) {
			handler = h;
			for (const [name, props] of early.splice(0))
				h(name, props);
		},
		exit() {
			worker.terminate();
		},
	};
	transport.sendMessageToServer("wc-install", { module: ready["wdosbox.wasm"], sessionId });
	return { worker, transport };
}

// Text mode, after the end, draws at another size than mode 13h's.
const mode13 = (i) => i.width === screenWidth && i.height === screenHeight;

function draw(from, rgb, rgba) {
	if (from !== run || !run.showing)
		return;
	// A frame is the whole screen; the canvas takes its size (mode 13h's, text mode's, ...).
	const width = from.ci.width();
	const height = from.ci.height();
	if (!image || image.width !== width || image.height !== height) {
		canvas.width = width;
		canvas.height = height;
		image = context.createImageData(width, height);
	}
	const out = image.data;
	if (rgba) {
		out.set(rgba);
	} else {
		for (let i = 0, o = 0; i < rgb.length; i += 3, o += 4) {
			out[o] = rgb[i];
			out[o + 1] = rgb[i + 1];
			out[o + 2] = rgb[i + 2];
			out[o + 3] = 255;
		}
	}
	context.putImageData(image, 0, 0);
	canvas.dispatchEvent(new Event("frame"));
	if (from.rc !== null && !mode13(image))
		finish(from);
}

function readStdout(from, text) {
	from.stdout += text;
	if (!from.showing && from.stdout.includes(pageGoLine)) {
		// RUN.BAT holds SPLASH.EXE back until this key: no frame of it is missed.
		from.showing = true;
		from.ci.simulateKeyPress(KEY_ENTER);
		statusLine.textContent = "SPLASH.EXE is running: press any key or tap the screen to end it.";
	}
	const rc = saidErrorlevel(from.stdout, splashRcTag);
	if (rc !== null && from.rc === null) {
		from.rc = rc;
		if (image && !mode13(image))
			finish(from);
		else
			from.lastFrameTimer = setTimeout(() => finish(from), LAST_FRAME_WAIT_MS);
	}
}

function stopRun() {
	const done = run;
	run = null;
	held.clear();
	if (done) {
		clearTimeout(done.lastFrameTimer);
		clearTimeout(done.startTimer);
		// The worker and all it runs go; the canvas keeps the last frame.
		done.worker.terminate();
	}
}

function showPanel(text, button) {
	message.textContent = text;
	progress.hidden = true;
	again.textContent = button;
	again.hidden = false;
	panel.hidden = false;
	canvas.tabIndex = -1;
	again.focus({ preventScroll: true });
}

// SPLASH.EXE has ended and its last frame is drawn: nothing runs from here on.
function finish(from) {
	if (from !== run)
		return;
	stopRun();
	canvas.dispatchEvent(new Event("ended"));
	statusLine.textContent = "SPLASH.EXE has ended with return code " + from.rc + ".";
	showPanel("Return code " + from.rc, "Run again");
}

function failed(e) {
	stopRun();
	canvas.dispatchEvent(new Event("ended"));
	const sentence = e instanceof StartFailure ? e.message :
		"The emulator did not start (" + e.message + "). Try again; if it keeps failing, " +
		"reload the page.";
	if (e instanceof StartFailure)
		for (const name of e.drop) {
			downloads.delete(name);
			if (name === "wdosbox.js" && ready[name])
				URL.revokeObjectURL(ready[name]);
			delete ready[name];
			ready.all = false;
		}
	console.warn("SPLASH did not start:", e);
	statusLine.textContent = sentence;
	showPanel(sentence, "Try again");
}

async function start() {
	const mine = ++starts;
	stopRun();
	again.hidden = true;
	panel.hidden = false;
	progress.hidden = ready.all === true;
	message.textContent = ready.all ? "Starting DOSBox\u2026" : "Loading the emulator\u2026";
	statusLine.textContent = message.textContent;
	showProgress();
	canvas.tabIndex = 0;
	try {
		await prepare();
		if (mine !== starts)
			return;
		message.textContent = "Starting DOSBox\u2026";
		progress.hidden = true;
		await begin();
	} catch (e) {
		if (mine === starts)
			failed(e);
	}
}

async function begin() {
	let fail;
	const failure = new Promise((resolve, reject) => (fail = reject));
	// Before the start a damaged worker script or bundle is the likely cause: fetched
	// again. After it the files have proved good and are kept.
	const { worker, transport } = startWorker(function (why) {
		fail(new StartFailure("The emulator stopped with an error (" + why + "). Try again.",
			next.ci ? [] : ["wdosbox.js", "splash.jsdos"]));
	});
	const next = { worker, ci: null, showing: false, stdout: "", rc: null };
	run = next;
	next.startTimer = setTimeout(function () {
		fail(new StartFailure("The emulator did not start within " + START_TIMEOUT_MS / 1000 +
			" seconds. Try again; a busy or old device may need a second try.", []));
	}, START_TIMEOUT_MS);
	// The worker gets copies: the bundles' buffers are handed over to it.
	const bundles = [ready["splash.jsdos"].slice()];
	if (overlay)
		bundles.push(overlay.slice());
	const ci = await Promise.race([
		emulators.backend(bundles, transport),
		failure,
	]).catch(function (e) {
		throw e instanceof StartFailure ? e : new StartFailure("The emulator could not open " +
			"SPLASH.EXE's bundle (" + e.message + "). Try again.", ["splash.jsdos"]);
	});
	clearTimeout(next.startTimer);
	if (run !== next)
		return;
	next.ci = ci;
	// From here a failure of the worker ends the run with the page's message.
	failure.catch(function (e) {
		if (run === next)
			failed(e);
	});
	panel.hidden = true;
	canvas.focus({ preventScroll: true });
	ci.events().onFrame((rgb, rgba) => draw(next, rgb, rgba));
	ci.events().onStdout((text) => run === next && readStdout(next, text));
	if (document.hidden)
		followVisibility();
}

// Keys go to DOS only while SPLASH.EXE runs; the browser keeps its own.
function keyTarget() {
	return run && run.showing ? run.ci : null;
}

// The button and the picture maker's controls take their own keys, Tab among them.
const maker = document.getElementById("maker");
function ownKeys(target) {
	return target === again || (maker !== null && target instanceof Node && maker.contains(target));
}

window.addEventListener("keydown", function (e) {
	const ci = keyTarget();
	if (!ci || ownKeys(e.target))
		return;
	const key = splashKeys.forEvent(e);
	if (key === null)
		return;
	e.preventDefault();
	if (e.repeat && held.has(key))
		return;
	held.add(key);
	ci.sendKeyEvent(key, true);
});

window.addEventListener("keyup", function (e) {
	const ci = keyTarget();
	const key = splashKeys.codes[e.code] ?? KEY_SPACE;
	if (!ci || !held.has(key))
		return;
	e.preventDefault();
	held.delete(key);
	ci.sendKeyEvent(key, false);
});

// A key still down when the page loses focus would never be let go.
window.addEventListener("blur", function () {
	const ci = keyTarget();
	if (ci)
		for (const key of held)
			ci.sendKeyEvent(key, false);
	held.clear();
});

canvas.addEventListener("pointerdown", function (e) {
	const ci = keyTarget();
	if (!ci)
		return;
	e.preventDefault();
	canvas.focus({ preventScroll: true });
	ci.simulateKeyPress(KEY_SPACE);
});

// A tab out of sight stops the emulator where it is; the splash goes on when it is back.
function followVisibility() {
	if (run && run.ci)
		document.hidden ? run.ci.pause() : run.ci.resume();
}
document.addEventListener("visibilitychange", followVisibility);

again.addEventListener("click", start);

// The picture maker's way in: runs from now on have this bundle's files (its own
// SPLASH.EXE) over the page's, and one starts at once. The recorder's: the same splash
// again from its start. The canvas tells of each frame drawn and of each run's end.
window.splashPage = {
	play(bundleOver) {
		overlay = bundleOver;
		return start();
	},
	restart: start,
};

// Every download starts now, side by side; the run waits for all of them.
for (const name of Object.keys(FILES))
	download(name);
start();
