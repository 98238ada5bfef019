// Runs splash.jsdos (SPLASH.EXE and RUN.BAT) in the emulator's worker, draws
// every frame it sends onto the canvas, and shows the return code RUN.BAT reports.
"use strict";

(function () {
	const canvas = document.getElementById("canvas");
	const context = canvas.getContext("2d");
	const statusLine = document.getElementById("status");
	const ended = document.getElementById("ended");
	const result = document.getElementById("result");
	const again = document.getElementById("again");

	// RUN.BAT prints this line once SPLASH.EXE has ended.
	const RC_LINE = /^SPLASH-RC (\d+)$/;

	// The emulator's key numbers for KeyboardEvent.code.
	const KEY_SPACE = 32;
	const KEY_ENTER = 257;
	const KEYS = {
		Space: KEY_SPACE, Quote: 39, Comma: 44, Minus: 45, Period: 46,
		Slash: 47, Semicolon: 59, Equal: 61, BracketLeft: 91,
		Backslash: 92, BracketRight: 93, Backquote: 96,
		Escape: 256, Enter: KEY_ENTER, Tab: 258, Backspace: 259, Insert: 260,
		Delete: 261, ArrowRight: 262, ArrowLeft: 263, ArrowDown: 264,
		ArrowUp: 265, PageUp: 266, PageDown: 267, Home: 268, End: 269,
		NumpadEnter: 335, ShiftLeft: 340, ControlLeft: 341, AltLeft: 342,
		ShiftRight: 344, ControlRight: 345, AltRight: 346,
	};
	for (let i = 0; i < 26; i++)
		KEYS["Key" + String.fromCharCode(65 + i)] = 65 + i;
	for (let i = 0; i < 10; i++)
		KEYS["Digit" + i] = 48 + i;
	for (let i = 1; i <= 12; i++)
		KEYS["F" + i] = 289 + i;

	let bundle = null;
	let overlay = null; // a bundle from the picture maker, its files over the page's own
	let running = null; // the emulator, from start to the next run
	let ci = null; // the same while SPLASH.EXE runs: where keys go
	let image = null;
	let stdout = "";
	const held = new Set();

	// A frame is the whole screen; the canvas takes its size (320x200, 640x400, ...).
	function draw(from, rgb, rgba) {
		if (from !== running)
			return;
		const width = from.width();
		const height = from.height();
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
	}

	// Output comes in pieces; only whole lines are looked at.
	function readStdout(text) {
		stdout += text;
		let end;
		while ((end = stdout.indexOf("\n")) >= 0) {
			const line = stdout.slice(0, end).replace(/\r$/, "");
			stdout = stdout.slice(end + 1);
			const m = RC_LINE.exec(line);
			if (m)
				finish(Number(m[1]));
		}
	}

	// The emulator goes on at the DOS prompt behind the result until the next run.
	function finish(rc) {
		ci = null;
		held.clear();
		statusLine.textContent = "SPLASH.EXE has ended.";
		result.textContent = "Return code: " + rc;
		ended.hidden = false;
		again.focus({ preventScroll: true });
	}

	function stop() {
		const done = running;
		running = null;
		ci = null;
		if (done)
			return done.exit().catch(function (e) {
				console.error("DOSBox did not stop:", e);
			});
	}

	let starts = 0; // a start overtaken by a later one (a new picture made meanwhile) gives way

	async function start() {
		const mine = ++starts;
		ended.hidden = true;
		await stop();
		stdout = "";
		statusLine.textContent = "Starting DOSBox\u2026";
		try {
			if (!bundle) {
				const response = await fetch("splash.jsdos");
				if (!response.ok)
					throw new Error("splash.jsdos: " + response.status + " " + response.statusText);
				bundle = new Uint8Array(await response.arrayBuffer());
			}
			// The worker gets a copy: the bundle's buffer is handed over to it.
			const init = overlay ? [bundle.slice(), overlay.slice()] : bundle.slice();
			const next = await emulators.dosboxWorker(init);
			if (mine !== starts) {
				next.exit().catch(() => {});
				return;
			}
			running = ci = next;
			next.events().onFrame(function (rgb, rgba) {
				draw(next, rgb, rgba);
			});
			next.events().onStdout(function (text) {
				if (next === running)
					readStdout(text);
			});
			// RUN.BAT holds SPLASH.EXE back until now: no frame of it is missed.
			next.simulateKeyPress(KEY_ENTER);
			statusLine.textContent = "Running SPLASH.EXE.";
			canvas.focus({ preventScroll: true });
		} catch (e) {
			statusLine.textContent = "DOSBox did not start: " + e.message;
			console.error("DOSBox did not start:", e);
		}
	}

	window.addEventListener("keydown", function (e) {
		const key = KEYS[e.code];
		if (!ci || key === undefined || e.target === again)
			return;
		e.preventDefault();
		held.add(key);
		ci.sendKeyEvent(key, true);
	});

	window.addEventListener("keyup", function (e) {
		const key = KEYS[e.code];
		if (!ci || !held.has(key))
			return;
		e.preventDefault();
		held.delete(key);
		ci.sendKeyEvent(key, false);
	});

	// A key still down when the page loses focus would never be let go.
	window.addEventListener("blur", function () {
		if (ci)
			for (const key of held)
				ci.sendKeyEvent(key, false);
		held.clear();
	});

	canvas.addEventListener("pointerdown", function (e) {
		if (!ci)
			return;
		e.preventDefault();
		canvas.focus({ preventScroll: true });
		ci.simulateKeyPress(KEY_SPACE);
	});

	again.addEventListener("click", start);

	// The picture maker's way in: runs from now on have this bundle's files (its own
	// SPLASH.EXE) over the page's, and one starts at once.
	window.splashPage = {
		play(bundleOver) {
			overlay = bundleOver;
			return start();
		},
	};

	start();
})();
