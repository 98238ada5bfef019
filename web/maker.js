// SPDX-License-Identifier: GPL-3.0-or-later
// The picture maker on the page: a picture picked, dropped or pasted becomes a picture
// block in maker_worker.js, this page's SPLASH.EXE with that block in place of its own
// plays at once, and the EXE, the block and PNGs of the screen can be downloaded. The last
// one made is kept in the browser for the next visit. Nothing is sent anywhere: the picture
// never leaves the browser.
import * as facts from "./exe_facts.mjs";
import * as splashFacts from "./splash_facts.mjs";
import { zipOne } from "./maker_zip.mjs";
import { keep, kept, forget } from "./kept_splash.mjs";
import { STALL_SECONDS, DownloadFailure, download, damaged } from "./later_download.mjs";

// One maker on the page: a copy asked for again after a try that stalled (maker_load.js),
// which comes once this one runs, does nothing.
if (window.splashMakerStarted)
	throw new Error("the picture maker is already running");
window.splashMakerStarted = true;

const section = document.getElementById("maker");
const fileInput = document.getElementById("maker-file");
const drop = document.getElementById("maker-drop");
const background = document.getElementById("maker-background");
const dither = document.getElementById("maker-dither");
const progress = document.getElementById("maker-progress");
const statusLine = document.getElementById("maker-status");
const problemLine = document.getElementById("maker-problem");
const figuresLine = document.getElementById("maker-figures");
const downloads = document.getElementById("maker-downloads");
const links = {
	exe: document.getElementById("maker-exe"),
	block: document.getElementById("maker-block"),
	png: document.getElementById("maker-png"),
	monitor: document.getElementById("maker-monitor"),
};
const builtIn = document.getElementById("maker-builtin");
const onScreen = document.getElementById("maker-on-screen");
// A refusal of a dropped or pasted picture stays on the screen this long.
const REFUSAL_MS = 8000;
let onScreenTimer = 0;

const canvas = document.getElementById("canvas");
// Shown after a sentence that a failure to load ends with, where trying again can help;
// maker_load.js may have made it for its own scripts.
const again = document.getElementById("maker-again") || document.createElement("button");
again.type = "button";
again.id = "maker-again";
again.textContent = "Try again";
again.hidden = true;
problemLine.after(again);

let worker = null;
let baseExe = null; // this page's SPLASH.EXE, checked against the build's facts
let picture = null; // { name, bytes } the loaded splash was made of
let asked = null; // the picture being made, or else the same as `picture`
let askedSettings = null; // the settings it is being made with
let askedOnScreen = false; // whether it was dropped or pasted, and told of on the screen
let jobs = 0;
let urls = [];

// The EXE the page serves, refused unless it is the very one the build described.
async function loadExe() {
	const exe = await download("SPLASH.EXE", "the picture maker's SPLASH.EXE");
	const header = Array.from(exe.subarray(0, facts.blockOffset),
		(v) => v.toString(16).padStart(2, "0")).join("");
	if (exe.length !== facts.exeSize)
		throw new DownloadFailure("The picture maker is off: this page's SPLASH.EXE is " + exe.length +
			" bytes, not the " + facts.exeSize + " the build wrote, so it is not patched.", false);
	if (header !== facts.exeHeader)
		throw new DownloadFailure("The picture maker is off: this page's SPLASH.EXE has another header " +
			"than the build wrote, so it is not patched.", false);
	return exe;
}

// The worker running, its script and its module's script arrived within the deadline, and
// then its WebAssembly code downloaded here and compiled there; a failure in words.
const WASM = "maker_core.wasm", WASM_WHAT = "the picture maker's WebAssembly code";
function startWorker() {
	const wasm = download(WASM, WASM_WHAT);
	const started = new Worker("maker_worker.js", { type: "module" });
	return new Promise(function (resolve, reject) {
		const fail = (sentence, retry = true) => {
			clearTimeout(deadline);
			started.terminate();
			reject(new DownloadFailure(sentence, retry));
		};
		const deadline = setTimeout(() => fail("The download of the picture maker's worker (maker_worker.js, " +
			"maker_core.mjs) stalled: nothing arrived for " + STALL_SECONDS + " seconds. Check the network and " +
			"try again."), STALL_SECONDS * 1000);
		started.onerror = () => fail("The picture maker's worker (maker_worker.js, maker_core.mjs) could not " +
			"be loaded. Check the network and try again; if it keeps failing, the site was copied without " +
			"all of its files.");
		wasm.catch((e) => fail(e.message, e.retry));
		started.onmessage = function (e) {
			if (e.data.started) {
				clearTimeout(deadline);
				wasm.then((bytes) => started.postMessage({ wasm: bytes, damaged: damaged(WASM_WHAT, WASM,
					"it is cut short, or not this page's WebAssembly module").message }, [bytes.buffer]),
				() => {});
			} else if (e.data.loaded) {
				started.onmessage = answered;
				started.onerror = stopped;
				resolve(started);
			} else if (e.data.loadFailed) {
				fail(e.data.loadFailed);
			}
		};
	});
}

function settings() {
	const fit = section.querySelector("input[name=maker-fit]:checked").value;
	return { fit, background: parseInt(background.value.slice(1), 16), dither: dither.checked };
}

function showSettings(given) {
	const fit = section.querySelector("input[name=maker-fit][value=" + given.fit + "]");
	if (fit)
		fit.checked = true;
	background.value = "#" + given.background.toString(16).padStart(6, "0");
	dither.checked = given.dither;
}

// The smallest whole scales that draw the screen as a monitor does, its pixels each
// pixelAspect times taller than wide: 5 across and 6 down for the VGA's 1.2.
function monitorScale() {
	for (let across = 1; ; across++) {
		const down = across * splashFacts.pixelAspect;
		if (Math.abs(down - Math.round(down)) < 1e-9)
			return [across, Math.round(down)];
	}
}

// The screen PNG at the monitor's shape, every pixel a sharp block.
async function monitorPng(png) {
	const [across, down] = monitorScale();
	const bitmap = await createImageBitmap(png);
	const canvas = new OffscreenCanvas(bitmap.width * across, bitmap.height * down);
	const context = canvas.getContext("2d");
	context.imageSmoothingEnabled = false;
	context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
	bitmap.close();
	return canvas.convertToBlob({ type: "image/png" });
}

function showProblem(text) {
	problemLine.textContent = text;
	problemLine.hidden = !text;
}

// On the screen, where a person dragging a picture looks: where to drop it, then how its
// making goes and a refusal. kind: "target", "working" or "problem"; no text hides it.
function tellOnScreen(text, kind) {
	clearTimeout(onScreenTimer);
	onScreen.textContent = text;
	onScreen.className = kind || "";
	onScreen.hidden = !text;
	if (text && kind === "problem")
		onScreenTimer = setTimeout(() => tellOnScreen(""), REFUSAL_MS);
}

// A refusal where the person looks: on the screen in place of its word when the screen
// shows one (a picture dropped or pasted, or its making), and the maker's own line brought
// into view.
function tellProblem(text, fromScreen) {
	showProblem(text);
	if (fromScreen || !onScreen.hidden)
		tellOnScreen(text, "problem");
	if (!fromScreen)
		problemLine.scrollIntoView({ block: "nearest" });
}

function make(given, fromScreen) {
	if (!given || !baseExe)
		return;
	asked = given;
	askedOnScreen = fromScreen === true;
	const id = ++jobs;
	showProblem("");
	progress.hidden = false;
	progress.value = 0;
	statusLine.textContent = "Reading " + given.name + "\u2026";
	tellOnScreen(askedOnScreen ? statusLine.textContent : "", "working");
	// The worker takes a copy, so the picture can be made again with other settings.
	const bytes = given.bytes.slice();
	askedSettings = settings();
	worker.postMessage({ id, name: given.name, bytes, ...askedSettings, facts: { ...splashFacts } }, [bytes]);
}

function finished(made) {
	progress.hidden = true;
	if (made.problem) {
		statusLine.textContent = "";
		tellProblem(made.problem + ". The splash already loaded stays as it was.", askedOnScreen);
		asked = picture; // other settings remake the loaded one
		return;
	}
	picture = asked;
	if (onScreen.className === "working")
		tellOnScreen("");
	show(made).catch((e) => console.warn("no 4:3 PNG of the screen:", e));
	statusLine.textContent = "Your splash of " + picture.name + " is made: it runs above, and its files are below.";
	const { name, bytes } = picture;
	const { block, png, figures } = made;
	keep({ picture: { name, bytes }, settings: askedSettings, block, png, figures })
		.catch((e) => console.warn("the made splash is not kept:", e));
}

// A made splash offered and played: its EXE, block and PNGs, its figures.
async function show(made) {
	const exe = baseExe.slice();
	exe.set(made.block, facts.blockOffset);
	for (const url of urls)
		URL.revokeObjectURL(url);
	const stem = picture.name.replace(/\.[^.]*$/, "") || "picture";
	const offer = (link, blob, name) => {
		link.href = URL.createObjectURL(blob);
		link.download = name;
		urls.push(link.href);
	};
	urls = [];
	offer(links.exe, new Blob([exe], { type: "application/octet-stream" }), "SPLASH.EXE");
	offer(links.block, new Blob([made.block], { type: "application/octet-stream" }), stem + ".bin");
	offer(links.png, made.png, stem + "-vga.png");
	downloads.hidden = false;
	downloads.dataset.picture = picture.name;
	builtIn.hidden = false;
	figuresLine.textContent = made.figures;
	playKeepingFocus(zipOne("SPLASH.EXE", exe));
	const shown = picture;
	links.monitor.hidden = true;
	const monitor = await monitorPng(made.png);
	if (shown === picture) {
		offer(links.monitor, monitor, stem + "-4x3.png");
		links.monitor.hidden = false;
	}
}

// A splash made while the focus is on one of the maker's controls (a fitting, Dither, the
// picker) plays without taking it, so that the keys go on stepping through the settings: the
// focus the run's start gives the screen goes back, once. A person's own tap on the screen
// keeps it there.
function playKeepingFocus(bundle) {
	const had = section.contains(document.activeElement) ? document.activeElement : null;
	const back = () => {
		done();
		had.focus({ preventScroll: true });
	};
	const done = () => {
		canvas.removeEventListener("focus", back);
		canvas.removeEventListener("pointerdown", done, true);
	};
	if (had) {
		canvas.addEventListener("focus", back);
		canvas.addEventListener("pointerdown", done, true);
	}
	const played = window.splashPage.play(bundle);
	if (had)
		Promise.resolve(played).finally(done).catch(() => {});
}

// The page waits for a kept splash; when it cannot come back, the page's own plays.
function builtInIfWaiting() {
	if (window.splashPage.waitingForKept())
		window.splashPage.play(null);
}

// The last splash made on this browser, back as it was left.
async function restore() {
	const last = await kept();
	if (!last || picture || asked || !last.block || last.block.length !== splashFacts.pictureBlockBytes)
		return builtInIfWaiting();
	showSettings(last.settings);
	picture = asked = last.picture;
	await show(last);
	statusLine.textContent = "Your splash of " + picture.name + ", kept in this browser from your last " +
		"visit: it runs above, and its files are below.";
}

builtIn.addEventListener("click", function () {
	picture = asked = null;
	jobs++; // a picture still being made is not taken
	progress.hidden = true;
	downloads.hidden = true;
	delete downloads.dataset.picture;
	builtIn.hidden = true;
	figuresLine.textContent = "";
	showProblem("");
	tellOnScreen("");
	statusLine.textContent = "The built-in picture is back; your splash is no longer kept in this browser.";
	forget().catch((e) => console.warn("the made splash is still kept:", e));
	window.splashPage.play(null);
});

function answered(e) {
	const m = e.data;
	if (m.id !== jobs)
		return; // a later picture has been given since
	if (m.progress) {
		statusLine.textContent = m.progress;
		progress.value = m.fraction;
		if (onScreen.className === "working" && !onScreen.hidden)
			tellOnScreen(m.progress, "working");
		return;
	}
	finished(m);
}

function stopped(e) {
	progress.hidden = true;
	statusLine.textContent = "";
	tellProblem("The picture maker stopped: " + (e.message || "its worker failed") + ". Reload the page " +
		"to make another splash.", askedOnScreen);
}

// A picture dropped or pasted is told of on the screen too.
async function take(file, fromScreen) {
	if (!file)
		return;
	// A picture given while the maker is still loading waits for it.
	await exeLoaded;
	const given = { name: file.name || "pasted picture" };
	// The last refusal is of another file: gone as soon as this one is taken.
	showProblem("");
	if (onScreen.className === "problem")
		tellOnScreen("");
	if (!baseExe) {
		tellProblem("The picture maker is not ready: " + statusLine.textContent, fromScreen);
		return;
	}
	try {
		given.bytes = await file.arrayBuffer();
	} catch (e) {
		tellProblem(given.name + " cannot be read: " + e.message + ".", fromScreen);
		return;
	}
	make(given, fromScreen);
}

fileInput.addEventListener("change", function () {
	take(fileInput.files[0]);
	fileInput.value = "";
});

// A picture dropped anywhere on the page is taken; the browser would otherwise leave the
// page to show it.
for (const name of ["dragenter", "dragover"])
	window.addEventListener(name, function (e) {
		if (!e.dataTransfer || !Array.from(e.dataTransfer.types).includes("Files"))
			return;
		e.preventDefault();
		drop.classList.add("over");
		if (onScreen.className !== "target")
			tellOnScreen("Drop the picture to make your own splash of it", "target");
	});
function dragEnded() {
	drop.classList.remove("over");
	if (onScreen.className === "target")
		tellOnScreen("");
}
window.addEventListener("dragleave", function (e) {
	if (!e.relatedTarget)
		dragEnded();
});
window.addEventListener("drop", function (e) {
	dragEnded();
	if (!e.dataTransfer || e.dataTransfer.files.length === 0)
		return;
	e.preventDefault();
	take(e.dataTransfer.files[0], true);
});
window.addEventListener("paste", function (e) {
	const file = Array.from(e.clipboardData.files).find((f) => f.type.startsWith("image/"));
	if (file) {
		e.preventDefault();
		take(file, true);
	}
});
// Keys in the maker's controls are theirs, never the emulated PC's.
for (const name of ["keydown", "keyup"])
	section.addEventListener(name, (e) => e.stopPropagation());
for (const input of section.querySelectorAll("input[name=maker-fit], #maker-background, #maker-dither"))
	input.addEventListener("change", () => make(asked));

// The maker's files, each under the page's deadline; without WebAssembly it cannot load at
// all, and says so at once.
let exeLoaded = null;
function startMaker() {
	again.hidden = true;
	showProblem("");
	statusLine.textContent = "Loading the picture maker\u2026";
	if (typeof WebAssembly !== "object") {
		statusLine.textContent = "";
		showProblem("The picture maker cannot load: it is made of WebAssembly, which this browser does " +
			"not run. The built-in splash is all this browser can show.");
		builtInIfWaiting();
		return (exeLoaded = Promise.resolve());
	}
	return (exeLoaded = Promise.all([loadExe(), startWorker()]).then(function ([exe, started]) {
		baseExe = exe;
		worker = started;
		fileInput.disabled = false;
		statusLine.textContent = "";
		return restore().catch(function (e) {
			console.warn("no made splash kept:", e);
			builtInIfWaiting();
		});
	}, function (e) {
		statusLine.textContent = "";
		const sentence = e instanceof DownloadFailure ? e.message :
			"The picture maker could not load" + (e && e.message ? " (" + e.message + ")" : "") + ". Try again.";
		showProblem(sentence);
		again.hidden = e instanceof DownloadFailure && !e.retry;
		console.error("picture maker:", e);
		builtInIfWaiting();
	}));
}
again.onclick = startMaker;
startMaker();
