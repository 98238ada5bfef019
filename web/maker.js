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

const worker = new Worker("maker_worker.js", { type: "module" });
let baseExe = null; // this page's SPLASH.EXE, checked against the build's facts
let picture = null; // { name, bytes } the loaded splash was made of
let asked = null; // the picture being made, or else the same as `picture`
let askedSettings = null; // the settings it is being made with
let askedOnScreen = false; // whether it was dropped or pasted, and told of on the screen
let jobs = 0;
let urls = [];

// The EXE the page serves, refused unless it is the very one the build described.
async function loadExe() {
	const response = await fetch("SPLASH.EXE");
	if (!response.ok)
		throw new Error("SPLASH.EXE: " + response.status + " " + response.statusText);
	const exe = new Uint8Array(await response.arrayBuffer());
	const header = Array.from(exe.subarray(0, facts.blockOffset),
		(v) => v.toString(16).padStart(2, "0")).join("");
	if (exe.length !== facts.exeSize)
		throw new Error("this page's SPLASH.EXE is " + exe.length + " bytes, not the " +
			facts.exeSize + " the build wrote, so it is not patched");
	if (header !== facts.exeHeader)
		throw new Error("this page's SPLASH.EXE has another header than the build wrote, " +
			"so it is not patched");
	return exe;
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

function tellProblem(text, fromScreen) {
	showProblem(text);
	if (fromScreen)
		tellOnScreen(text, "problem");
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
	window.splashPage.play(zipOne("SPLASH.EXE", exe));
	const shown = picture;
	links.monitor.hidden = true;
	const monitor = await monitorPng(made.png);
	if (shown === picture) {
		offer(links.monitor, monitor, stem + "-4x3.png");
		links.monitor.hidden = false;
	}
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

worker.onmessage = function (e) {
	const m = e.data;
	if (m.id !== jobs)
		return; // a later picture has been given since
	if (m.progress) {
		statusLine.textContent = m.progress;
		progress.value = m.fraction;
		if (onScreen.className === "working")
			tellOnScreen(m.progress, "working");
		return;
	}
	finished(m);
};

worker.onerror = function (e) {
	progress.hidden = true;
	tellProblem("The picture maker stopped: " + (e.message || "its worker failed") + ".", askedOnScreen);
};

// A picture dropped or pasted is told of on the screen too.
async function take(file, fromScreen) {
	if (!file)
		return;
	// A picture given while the maker is still loading waits for it.
	await exeLoaded;
	const given = { name: file.name || "pasted picture" };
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

const exeLoaded = loadExe().then(function (exe) {
	baseExe = exe;
	fileInput.disabled = false;
	statusLine.textContent = "";
	return restore().catch(function (e) {
		console.warn("no made splash kept:", e);
		builtInIfWaiting();
	});
}, function (e) {
	statusLine.textContent = "";
	showProblem("The picture maker is off: " + e.message + ".");
	console.error("picture maker:", e);
	builtInIfWaiting();
});
