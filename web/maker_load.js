// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the picture maker (maker.js, its worker and its quantizer) once the first picture is
// up, or sooner when the maker is first used: until then the emulator's downloads have the
// network to themselves. A picture dropped or pasted before then is handed over to it.
"use strict";

(function () {
	const section = document.getElementById("maker");
	let loading = null;
	let loaded = false;

	// The maker's scripts under the page's deadline (page_start.js's): an import cannot be
	// stopped, but one that has not come by then is said, and may be tried again. The browser
	// keeps an import that never ended as it is, so a try after the first asks by an address
	// of its own; maker.js itself starts only once.
	let tries = 0;
	function load() {
		if (!loading) {
			const address = tries++ === 0 ? "./maker.js" : "./maker.js?try=" + tries;
			let deadline = 0;
			const seconds = window.splashStart.stallSeconds;
			const stalled = new Promise(function (resolve, reject) {
				deadline = setTimeout(() => reject(new Error("The download of the picture maker's scripts " +
					"(maker.js) stalled: nothing arrived for " + seconds + " seconds. Check the network " +
					"and try again.")), seconds * 1000);
			});
			loading = Promise.race([import(address), stalled]).then(function () {
				clearTimeout(deadline);
				loaded = true;
			}, function (e) {
				clearTimeout(deadline);
				loading = null;
				const problem = document.getElementById("maker-problem");
				problem.textContent = /stalled/.test(e.message) ? e.message : "The page could not load the " +
					"picture maker's scripts (maker.js): the connection failed, or the site was copied without " +
					"all of its files. Try again.";
				problem.hidden = false;
				document.getElementById("maker-status").textContent = "";
				showAgain();
				throw e;
			});
		}
		return loading;
	}

	// "Try again" after the sentence, until the maker loads.
	function showAgain() {
		let again = document.getElementById("maker-again");
		if (!again) {
			again = document.createElement("button");
			again.type = "button";
			again.id = "maker-again";
			again.textContent = "Try again";
			document.getElementById("maker-problem").after(again);
		}
		again.hidden = false;
		again.onclick = function () {
			again.hidden = true;
			document.getElementById("maker-problem").hidden = true;
			document.getElementById("maker-status").textContent = "Loading the picture maker\u2026";
			load().catch(() => {});
		};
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
