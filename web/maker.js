// The picture maker on the page: a picture picked, dropped or pasted becomes a picture
// block in maker_worker.js, this page's SPLASH.EXE with that block in place of its own
// plays at once, and the EXE, the block and a PNG of the screen can be downloaded.
// Nothing is sent anywhere: the picture never leaves the browser.
import * as facts from "./exe_facts.mjs";
import * as splashFacts from "./splash_facts.mjs";
import { zipOne } from "./maker_zip.mjs";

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
};

const worker = new Worker("maker_worker.js", { type: "module" });
let baseExe = null; // this page's SPLASH.EXE, checked against the build's facts
let picture = null; // { name, bytes } the loaded splash was made of
let asked = null; // the picture being made, or else the same as `picture`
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

function showProblem(text) {
	problemLine.textContent = text;
	problemLine.hidden = !text;
}

function make(given) {
	if (!given || !baseExe)
		return;
	asked = given;
	const id = ++jobs;
	showProblem("");
	progress.hidden = false;
	progress.value = 0;
	statusLine.textContent = "Reading " + given.name + "\u2026";
	// The worker takes a copy, so the picture can be made again with other settings.
	const bytes = given.bytes.slice();
	worker.postMessage({ id, name: given.name, bytes, ...settings(), facts: { ...splashFacts } }, [bytes]);
}

function finished(made) {
	progress.hidden = true;
	if (made.problem) {
		statusLine.textContent = "";
		showProblem(made.problem + ". The splash already loaded stays as it was.");
		asked = picture; // other settings remake the loaded one
		return;
	}
	picture = asked;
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
	figuresLine.textContent = made.figures;
	statusLine.textContent = "Your splash of " + picture.name + " is made: it runs above, and its files are below.";
	window.splashPage.play(zipOne("SPLASH.EXE", exe));
}

worker.onmessage = function (e) {
	const m = e.data;
	if (m.id !== jobs)
		return; // a later picture has been given since
	if (m.progress) {
		statusLine.textContent = m.progress;
		progress.value = m.fraction;
		return;
	}
	finished(m);
};

worker.onerror = function (e) {
	progress.hidden = true;
	showProblem("The picture maker stopped: " + (e.message || "its worker failed") + ".");
};

async function take(file) {
	if (!file)
		return;
	// A picture given while the maker is still loading waits for it.
	await exeLoaded;
	if (!baseExe) {
		showProblem("The picture maker is not ready: " + statusLine.textContent);
		return;
	}
	try {
		make({ name: file.name || "pasted picture", bytes: await file.arrayBuffer() });
	} catch (e) {
		showProblem(file.name + " cannot be read: " + e.message + ".");
	}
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
	});
window.addEventListener("dragleave", function (e) {
	if (!e.relatedTarget)
		drop.classList.remove("over");
});
window.addEventListener("drop", function (e) {
	if (!e.dataTransfer || e.dataTransfer.files.length === 0)
		return;
	e.preventDefault();
	drop.classList.remove("over");
	take(e.dataTransfer.files[0]);
});
window.addEventListener("paste", function (e) {
	const file = Array.from(e.clipboardData.files).find((f) => f.type.startsWith("image/"));
	if (file) {
		e.preventDefault();
		take(file);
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
}, function (e) {
	statusLine.textContent = "";
	showProblem("The picture maker is off: " + e.message + ".");
	console.error("picture maker:", e);
});
