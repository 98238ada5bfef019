// SPDX-License-Identifier: GPL-3.0-or-later
// Fetches the emulator and splash.jsdos once, runs SPLASH.EXE in the emulator's worker,
// draws every frame it sends onto the canvas, and stops the worker once the program has
// ended, with its return code shown and announced.
// RUN.BAT's lines, sent to NUL: the page reads them from the console's output.
import { pageGoLine, splashRcTag, saidErrorlevel } from "./batch_lines.mjs";
import { screenHeight, screenWidth } from "./splash_facts.mjs";
import { FILES } from "./page_files.mjs";
import { KeyClock, RunningClock } from "./key_clock.mjs";
import { unzipChecked } from "./zip_check.mjs";
import { fullPicture, showsPicture } from "./full_picture.mjs";
import { workerScript, sendRest, loadRest, forget, restFailure } from "./emulator_rest.mjs";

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

const ready = {}; // what has been made of each file, kept for every later run

// A failure to start, told as the page shows it; drop names the files to fetch again; final,
// that trying again cannot help.
class StartFailure extends Error {
	constructor(sentence, drop, final = false) {
		super(sentence);
		this.drop = drop || [];
		this.final = final;
	}
}

let run = null; // the run under way: { worker, ci, ... }
let overlay = null; // { bytes, picture } from the picture maker, its files over the page's own
let starts = 0; // a start overtaken by a later one (a picture made meanwhile) gives way
let image = null;
let pictureUp = false; // a lit frame has been drawn
const held = new Set();

// The downloads page_start.js began with the page, inline in its head; a failed one is fetched
// again on the next try.
const downloads = window.splashStart.downloads;
function fetched(name) {
	return (downloads.get(name) || window.splashStart.download(name)).done.catch(function (e) {
		throw e.sentence ? new StartFailure(e.sentence, e.drop) : e;
	});
}
const showProgress = window.splashStart.showProgress;

// What an error says, where it says something a person can read: never "[object Object]".
function because(e) {
	const said = typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : "";
	const text = said.replace(/^Uncaught\s+(\w*Error:\s*)?/, "").trim();
	return text && !/\[object \w*\]|^(undefined|null)$/.test(text) ? " (" + text + ")" : "";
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

// Every file fetched and made ready once; later runs need no network. Each is made ready as
// soon as it has come, while the others still download.
async function prepare() {
	if (typeof WebAssembly !== "object")
		throw new StartFailure("This browser cannot run WebAssembly, which the emulator needs. " +
			"Try a current browser, or one where WebAssembly is not switched off.", [], true);
	const names = Object.keys(FILES).filter((name) => !(name in ready));
	const all = await Promise.allSettled(names.map((name) => fetched(name).then((bytes) => made(name, bytes))));
	const failed = all.find((r) => r.status === "rejected");
	if (failed)
		throw failed.reason;
	ready.all = true;
}

// One file made ready from its bytes.
async function made(name, bytes) {
	if (name === "emulators.js") {
		await loadScript(bytes);
		ready[name] = true;
	} else if (name === "wdosbox.wasm") {
		// The module compiled as it downloaded, else compiled now.
		const entry = downloads.get(name);
		const compile = () => WebAssembly.compile(bytes);
		try {
			ready[name] = await (entry && entry.module ? entry.module.catch(compile) : compile());
		} catch (e) {
			console.warn("wdosbox.wasm:", e.message);
			throw damaged(name, "it is cut short, or no WebAssembly module");
		}
	} else if (name === "wdosbox.js") {
		ready[name] = URL.createObjectURL(workerScript(bytes));
	} else if (name === "splash.jsdos") {
		const { damage, files } = await unzipChecked(bytes);
		if (damage !== null)
			throw damaged(name, damage);
		ready[name] = { bytes, picture: fullPicture(files.get("SPLASH.EXE")) };
	}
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
		// The list of what the runs call (wdosbox_first.txt) lacks a function this run called:
		// the run waited for the rest's download.
		if (m && m.name === "splash-rest-early")
			console.warn("The emulator called a function of its WebAssembly's rest (the table's slot " + m.slot +
				") before it had come: web/wdosbox_first.txt is out of date (make emulator-profile).");
		else if (m && m.name === "splash-rest-failed")
			restFailure(m).then((sentence) => onFailure(new StartFailure(sentence)));
		else if (m && m.name !== undefined)
			handler ? handler(m.name, m.props) : early.push([m.name, m.props]);
	};
	worker.onerror = function (e) {
		e.preventDefault();
		onFailure(e.message);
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
	sendRest(worker);
	transport.sendMessageToServer("wc-install", { module: ready["wdosbox.wasm"], sessionId });
	return { worker, transport };
}

// At rest while the picture waits: SPLASH.EXE then sits in DOS's key read, and the emulator
// would spend a core on it. It rests only while the frame on screen is the whole picture the
// fade in ends on and no key that makes a character has gone to DOS in this run (such a key
// ends the wait: its fade out must come), so a host that holds frames back never makes a
// half-faded frame look like the wait. No grace on the page's clock: the emulator sends a
// frame only when the screen changed, so one that comes after the pause is not the picture,
// and it goes on at once. Paused by its own API, its clock stops too: DOS sees nothing of it.
// An EXE the page could not unpack gives no picture, and no rest.
function settle(from) {
	const rest = from.full && !from.typed;
	if (rest !== from.resting) {
		from.resting = rest;
		followPause();
	}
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
	if (!pictureUp && out.some((v, i) => (i & 3) !== 3 && v !== 0)) {
		// The picture maker loads from now on (maker_load.js), and the rest of the emulator.
		pictureUp = true;
		window.dispatchEvent(new Event("splash-picture-up"));
		loadRest();
		keepForOffline();
	}
	canvas.dispatchEvent(new Event("frame"));
	if (from.rc !== null && !mode13(image))
		return finish(from);
	from.full = from.picture !== null && mode13(image) && showsPicture(out, from.picture);
	settle(from);
}

function readStdout(from, text) {
	from.stdout += text;
	if (!from.showing && from.stdout.includes(pageGoLine)) {
		// RUN.BAT holds SPLASH.EXE back until this key: no frame of it is missed.
		from.showing = true;
		from.keys.tap(KEY_ENTER);
		from.typed = false; // RUN.BAT took this one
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
		forget(done.worker);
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
		"The emulator did not start" + because(e) + ". Try again; if it keeps failing, " +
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
	if (e instanceof StartFailure && e.final)
		again.hidden = true;
}

async function start() {
	// The page itself failed to load whole (page_start.js says what): nothing runs.
	if (window.splashStart.stopped)
		return;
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
	// After the first picture, a download of the emulator's rest that failed is tried again.
	if (pictureUp)
		loadRest();
	let fail;
	const failure = new Promise((resolve, reject) => (fail = reject));
	// Before the start a damaged worker script or bundle is the likely cause: fetched
	// again. After it the files have proved good and are kept.
	const { worker, transport } = startWorker(function (why) {
		fail(why instanceof StartFailure ? why : next.ci ? new StartFailure("The emulator stopped with an error" + because(why) +
			". Try again; if it keeps failing, reload the page.") :
			new StartFailure("The emulator stopped as it started" + because(why) + ": its files " +
				"may have arrived damaged. Try again: they are fetched anew.", ["wdosbox.js", "splash.jsdos"]));
	});
	const next = { worker, ci: null, showing: false, stdout: "", rc: null, full: false, typed: false,
		resting: false, clock: new RunningClock() };
	run = next;
	next.startTimer = setTimeout(function () {
		fail(new StartFailure("The emulator did not start within " + START_TIMEOUT_MS / 1000 +
			" seconds. Try again; a busy or old device may need a second try.", []));
	}, START_TIMEOUT_MS);
	// The worker gets copies: the bundles' buffers are handed over to it.
	const bundles = [ready["splash.jsdos"].bytes.slice()];
	if (overlay)
		bundles.push(overlay.bytes.slice());
	next.picture = overlay && overlay.picture !== undefined ? overlay.picture : ready["splash.jsdos"].picture;
	const ci = await Promise.race([
		emulators.backend(bundles, transport),
		failure,
	]).catch(function (e) {
		throw e instanceof StartFailure ? e : new StartFailure("The emulator could not open " +
			"SPLASH.EXE's bundle" + because(e) + ". Try again.", ["splash.jsdos"]);
	});
	clearTimeout(next.startTimer);
	if (run !== next)
		return;
	next.ci = ci;
	// Whatever goes to DOS wakes the emulator first; a key that makes no character leaves
	// it at rest again.
	// Keys are stamped on the emulator's running time: a pause moves no key later.
	next.keys = new KeyClock({
		addKey(key, pressed, at) {
			next.typed ||= pressed && !splashKeys.quietKeys.has(key);
			if (next.resting) {
				next.resting = false;
				followPause();
			}
			ci.addKey(key, pressed, at);
			settle(next);
		},
	}, () => next.clock.now());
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
		followPause();
}

// Keys go to DOS only while SPLASH.EXE runs; the browser keeps its own.
function keyTarget() {
	return run && run.showing ? run.keys : null;
}

// The button and the picture maker's controls take their own keys, Tab among them.
const maker = document.getElementById("maker");
function ownKeys(target) {
	return target === again || (maker !== null && target instanceof Node && maker.contains(target));
}

window.addEventListener("keydown", function (e) {
	const keys = keyTarget();
	if (!keys || ownKeys(e.target))
		return;
	const key = splashKeys.forEvent(e);
	if (key === null)
		return;
	e.preventDefault();
	// A key's own repeats give nothing: a key held since before the run (Enter on "Run
	// again") never ends it, and one held in it is down in DOS already.
	if (e.repeat)
		return;
	held.add(key);
	keys.send(key, true);
});

window.addEventListener("keyup", function (e) {
	const keys = keyTarget();
	const key = splashKeys.codes[e.code] ?? KEY_SPACE;
	if (!keys || !held.has(key))
		return;
	e.preventDefault();
	held.delete(key);
	keys.send(key, false);
});

// A key still down when the page loses focus would never be let go.
window.addEventListener("blur", function () {
	const keys = keyTarget();
	if (keys)
		for (const key of held)
			keys.send(key, false);
	held.clear();
});

canvas.addEventListener("pointerdown", function (e) {
	const keys = keyTarget();
	if (!keys)
		return;
	e.preventDefault();
	canvas.focus({ preventScroll: true });
	keys.tap(KEY_SPACE);
});

// A tab out of sight, or the picture at rest, stops the emulator where it is; the splash
// goes on when the tab is back and a key has come.
function followPause() {
	if (!run || !run.ci)
		return;
	if (document.hidden || run.resting) {
		run.ci.pause();
		run.clock.pause();
	} else {
		run.clock.resume();
		run.ci.resume();
	}
}
document.addEventListener("visibilitychange", followPause);

again.addEventListener("click", start);

// The picture maker's way in: runs from now on have this bundle's files (its own
// SPLASH.EXE) over the page's, and one starts at once; null goes back to the page's own.
// The recorder's: the same splash again from its start. The canvas tells of each frame
// drawn and of each run's end.
let waitingForKept = false; // the first run waits for the maker to bring back a kept splash
window.splashPage = {
	async play(bundleOver) {
		waitingForKept = false;
		if (!bundleOver) {
			overlay = null;
			return start();
		}
		const exe = (await unzipChecked(bundleOver)).files.get("SPLASH.EXE");
		overlay = { bytes: bundleOver, picture: exe === undefined ? undefined : fullPicture(exe) };
		return start();
	},
	restart: start,
	waitingForKept: () => waitingForKept,
};

// From the first picture on, the service worker keeps every file of the page for the next
// visit, with or without a network (sw.js); before it, the emulator's downloads have the
// network to themselves. A browser without one, or one that refuses it, loads the page
// from the network as ever.
function keepForOffline() {
	if ("serviceWorker" in navigator)
		navigator.serviceWorker.register("sw.js").catch((e) => console.warn("The page is not kept offline:", e.message));
}

// The downloads began with the page (page_start.js); the run waits for all of them.
// A splash kept from an earlier visit comes back through the maker, which loads at once for
// it (maker_load.js), so the built-in picture does not play first; the maker plays the
// page's own when it cannot bring it back. A store that cannot be read keeps nothing, and
// the maker's note says so.
import("./kept_splash.mjs").then((m) => m.hasKept()).catch(function () {
	// Storage blocked: the note says so rather than promise what cannot be kept.
	const note = document.getElementById("maker-kept");
	if (note)
		note.textContent = "This browser does not let the page keep anything, so the splash you make " +
			"is not kept for your next visit.";
	return false;
}).then(function (kept) {
	if (!kept)
		return start();
	waitingForKept = true;
	window.dispatchEvent(new Event("splash-kept"));
});
// The page's scripts have come and run (page_start.js waits for this word).
window.splashStart.arrived = true;
