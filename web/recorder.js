// SPDX-License-Identifier: GPL-3.0-or-later
// The fade as a short video: the splash run again from its start, each frame the page draws
// copied onto a 4:3 canvas, as a monitor shows the VGA's tall pixels, and that canvas's
// stream recorded as WebM until the run ends. Nothing leaves the page but the download.
import { pixelAspect, screenHeight, screenWidth } from "./splash_facts.mjs";

const canvas = document.getElementById("canvas");
const button = document.getElementById("record");
const link = document.getElementById("recording");
// Twice the VGA's size across; down, each pixel as much taller as a monitor draws it.
const VIDEO_WIDTH = 2 * screenWidth;
const VIDEO_HEIGHT = Math.round(2 * screenHeight * pixelAspect);
// A person who never ends the splash still gets a short video.
const LONGEST_MS = 30000;
const IDLE_LABEL = button.textContent;

const type = ["video/webm;codecs=vp9", "video/webm;codecs=vp8", "video/webm"]
	.find((t) => typeof MediaRecorder === "function" && MediaRecorder.isTypeSupported(t));

const frame = document.createElement("canvas");
frame.width = VIDEO_WIDTH;
frame.height = VIDEO_HEIGHT;
const frameContext = frame.getContext("2d");
frameContext.imageSmoothingEnabled = false;

let recording = null; // { recorder, parts, timer }

function copyFrame() {
	frameContext.drawImage(canvas, 0, 0, VIDEO_WIDTH, VIDEO_HEIGHT);
}

function stop() {
	if (recording && recording.recorder.state === "recording")
		recording.recorder.stop();
}

function offer(parts, ms) {
	if (link.href.startsWith("blob:"))
		URL.revokeObjectURL(link.href);
	const blob = new Blob(parts, { type: "video/webm" });
	link.href = URL.createObjectURL(blob);
	link.download = "splash-fade.webm";
	link.textContent = "Download the fade as a video (WebM, " + (ms / 1000).toFixed(1) + " s, " +
		Math.ceil(blob.size / 1024) + " KB)";
	link.hidden = false;
}

function record() {
	if (recording)
		return;
	frameContext.fillStyle = "#000";
	frameContext.fillRect(0, 0, VIDEO_WIDTH, VIDEO_HEIGHT);
	const recorder = new MediaRecorder(frame.captureStream(), { mimeType: type });
	const parts = [];
	const began = performance.now();
	recording = { recorder, timer: setTimeout(stop, LONGEST_MS) };
	recorder.ondataavailable = (e) => e.data.size > 0 && parts.push(e.data);
	recorder.onstop = function () {
		clearTimeout(recording.timer);
		recording = null;
		button.disabled = false;
		button.textContent = IDLE_LABEL;
		offer(parts, performance.now() - began);
	};
	recorder.start();
	button.disabled = true;
	button.textContent = "Recording: end the splash to finish";
	window.splashPage.restart();
}

if (type) {
	canvas.addEventListener("frame", () => recording && copyFrame());
	canvas.addEventListener("ended", stop);
	button.addEventListener("click", record);
	button.disabled = false;
	for (const name of ["keydown", "keyup"])
		for (const control of [button, link])
			control.addEventListener(name, (e) => e.stopPropagation());
} else {
	button.hidden = true;
}
