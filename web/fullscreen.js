// SPDX-License-Identifier: GPL-3.0-or-later
// The screen full-screen: the page's button enters, the button on the screen or Esc leaves.
// Either way the focus goes to the screen (or the panel's button), so keys reach the splash.
const screen = document.getElementById("screen");
const canvas = document.getElementById("canvas");
const panel = document.getElementById("panel");
const again = document.getElementById("again");
const enter = document.getElementById("fullscreen");
const leave = document.getElementById("fullscreen-leave");
// The leave button hides over the picture once the pointer has been still this long.
const STILL_MS = 2500;
let stillTimer = 0;

if (!document.fullscreenEnabled)
	enter.hidden = true;

const full = () => document.fullscreenElement === screen;

function toggle() {
	const done = full() ? document.exitFullscreen() : screen.requestFullscreen({ navigationUI: "hide" });
	done.catch((e) => console.warn("full screen:", e.message));
}

function keysTo() {
	return !panel.hidden && !again.hidden ? again : canvas;
}

function showLeave() {
	leave.classList.remove("still");
	clearTimeout(stillTimer);
	stillTimer = setTimeout(() => leave.classList.add("still"), STILL_MS);
}

enter.addEventListener("click", toggle);
leave.addEventListener("click", toggle);
screen.addEventListener("pointermove", () => full() && showLeave());
document.addEventListener("fullscreenchange", function () {
	const on = full();
	leave.hidden = !on;
	clearTimeout(stillTimer);
	if (on)
		showLeave();
	keysTo().focus({ preventScroll: true });
});
// In full screen Esc is the browser's way out, and no key of the splash: it never ends it.
window.addEventListener("keydown", function (e) {
	if (full() && e.code === "Escape")
		e.stopImmediatePropagation();
}, true);
// Space and Enter on these buttons are theirs, never the emulated PC's.
for (const button of [enter, leave])
	for (const name of ["keydown", "keyup"])
		button.addEventListener(name, (e) => e.stopPropagation());
