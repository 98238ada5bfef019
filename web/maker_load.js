// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the picture maker (maker.js, its worker and its quantizer) once the first picture is
// up, or sooner when the maker is first used: until then the emulator's downloads have the
// network to themselves. A picture dropped or pasted before then is handed over to it.
"use strict";

(function () {
	const section = document.getElementById("maker");
	let loading = null;
	let loaded = false;

	function load() {
		if (!loading)
			loading = import("./maker.js").then(function () {
				loaded = true;
			}, function (e) {
				loading = null; // tried again on the next use
				const problem = document.getElementById("maker-problem");
				problem.textContent = "The picture maker could not be loaded (" + e.message +
					"). Try again, or reload the page.";
				problem.hidden = false;
				document.getElementById("maker-status").textContent = "";
				throw e;
			});
		return loading;
	}

	// The page says when its first lit frame is drawn, or that a splash is kept for the maker
	// to bring back; without the maker, the page's own plays.
	window.addEventListener("splash-picture-up", load, { once: true });
	window.addEventListener("splash-kept", function () {
		load().catch(() => window.splashPage.play(null));
	}, { once: true });
	for (const name of ["pointerdown", "focusin"])
		section.addEventListener(name, load);

	const withFiles = (transfer) => transfer && Array.from(transfer.types).includes("Files");
	// Given again, once the maker listens, as the event it came in.
	function handOver(make, files) {
		const transfer = new DataTransfer();
		for (const file of files)
			transfer.items.add(file);
		load().then(() => window.dispatchEvent(make(transfer)), () => {});
	}
	for (const name of ["dragenter", "dragover"])
		window.addEventListener(name, function (e) {
			if (loaded || !withFiles(e.dataTransfer))
				return;
			e.preventDefault(); // else the browser leaves the page to show the file
			load().catch(() => {});
		});
	window.addEventListener("drop", function (e) {
		if (loaded || !withFiles(e.dataTransfer))
			return;
		e.preventDefault();
		handOver((dataTransfer) => new DragEvent("drop", { dataTransfer, bubbles: true, cancelable: true }),
			e.dataTransfer.files);
	});
	window.addEventListener("paste", function (e) {
		if (loaded || !e.clipboardData || e.clipboardData.files.length === 0)
			return;
		e.preventDefault();
		handOver((clipboardData) => new ClipboardEvent("paste", { clipboardData, bubbles: true, cancelable: true }),
			e.clipboardData.files);
	});
})();
