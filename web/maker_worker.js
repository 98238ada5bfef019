// SPDX-License-Identifier: GPL-3.0-or-later
// The picture maker's work, off the page's thread: a picture file to a picture block as
// picblock import makes it. The rules (what the file is, what is refused, where the picture
// goes, the words for it) and the palette are the project's own C++ with libimagequant,
// compiled to WebAssembly; this worker only has the browser decode (upright, in sRGB) and
// hands the pixels over.
// Takes { id, name, bytes, fit, background, dither, facts } (the headers' facts, from the
// page, which has them already); answers { id, progress } on the way,
// then { id, block, png, figures } or { id, problem }.
import makeCore from "./maker_core.mjs";
import { inflate, readScreenPng } from "./maker_png.mjs";

let splashFacts = null;
let W = 0, H = 0, PIXELS = 0;
const core = makeCore();

// A problem with the file itself, worded for the person who gave it.
class Refused extends Error {}

// A text the module left at `at`, up to its NUL.
function said(q, at) {
	const end = q.HEAPU8.indexOf(0, at);
	return new TextDecoder().decode(q.HEAPU8.subarray(at, end));
}

// Decoded by the browser, upright and in sRGB, at the size the module plans; blended over
// the background and fitted to the screen in the module, as picblock's image library fits.
// True when the background shows.
async function fitPicture(q, job, kind, b, progress) {
	let options = {};
	if (q._maker_plan())
		options = { resizeWidth: q._maker_plan_width(), resizeHeight: q._maker_plan_height(), resizeQuality: "high" };
	let bitmap;
	try {
		bitmap = await createImageBitmap(new Blob([b]), {
			imageOrientation: "from-image", premultiplyAlpha: "none",
			colorSpaceConversion: "default", ...options,
		});
	} catch (e) {
		throw new Refused(said(q, q._maker_undecoded()));
	}
	progress("Fitting it to the screen\u2026", 0.4);
	if (!options.resizeWidth)
		q._maker_place(bitmap.width, bitmap.height);
	// The decoded rows go to the module a strip at a time, never all at once.
	const dw = bitmap.width, dh = bitmap.height;
	const rows = q._maker_fit_strip_rows();
	const stripAt = q._maker_fit_begin(dw, dh, job.background);
	if (!stripAt)
		throw new Error("no memory for a picture of " + dw + "x" + dh);
	const canvas = new OffscreenCanvas(dw, rows);
	const context = canvas.getContext("2d", { willReadFrequently: true });
	for (let y = 0; y < dh; y += rows) {
		const n = Math.min(rows, dh - y);
		context.clearRect(0, 0, dw, rows);
		context.drawImage(bitmap, 0, y, dw, n, 0, 0, dw, n);
		const data = context.getImageData(0, 0, dw, n).data;
		// The module's memory may have grown since the strip was placed.
		q.HEAPU8.set(data, stripAt);
		q._maker_fit_rows(y, n);
	}
	bitmap.close();
	return q._maker_fit_end() === 1;
}

// The file's ICC profile handed back to the module, inflated by the browser where the file
// keeps it deflated (a PNG's iCCP); the module says what became of it, as picblock does.
// The note on a profile left out, or "".
async function profileWords(q) {
	const found = q._maker_profile_find();
	let profile = new Uint8Array(0);
	if (found) {
		const at = q._maker_profile_found();
		profile = q.HEAPU8.slice(at, at + q._maker_profile_found_size());
		if (found === 2)
			profile = await inflate(profile).catch(() => new Uint8Array(0));
	}
	q.HEAPU8.set(profile, q._maker_profile_in(profile.length)); // memory may grow
	q._maker_profile_words();
	return said(q, q._maker_profile_note());
}

async function make(job, progress) {
	const b = new Uint8Array(job.bytes);
	const q = await core;
	q.HEAPU8.set(b, q._maker_file(b.length));
	q.HEAPU8.set(new TextEncoder().encode(job.fit + "\0"), q._maker_text_in());
	if (q._maker_choose_fit() < 0)
		throw new Error("no fit " + job.fit);
	const opened = q._maker_open();
	if (opened === 1)
		throw new Refused(said(q, q._maker_said()));
	// A picture block, as picblock or this page writes it, is built in as it stands.
	if (opened === 2)
		return finish(b, job.name + ": " + said(q, q._maker_said()));
	const kind = said(q, q._maker_format());
	progress("Decoding the " + kind + "\u2026", 0.1);
	// A view of the module's memory lasts only until the memory next grows.
	const block = () => q.HEAPU8.subarray(q._maker_block(), q._maker_block() + splashFacts.pictureBlockBytes);

	let quantized = false, note = "";
	const screen = kind === "PNG" ? await readScreenPng(b, W, H) : null;
	if (screen)
		q._maker_place(W, H);
	if (screen && screen.indexed) {
		block().set(screen.indices);
		q.HEAPU8.set(screen.palette, q._maker_palette_in());
		q._maker_indexed(screen.entries);
	} else {
		let hasBackground = false;
		if (screen)
			q.HEAPU8.set(screen.rgb, q._maker_rgb());
		else {
			hasBackground = await fitPicture(q, job, kind, b, progress);
			note = await profileWords(q);
		}
		progress("Choosing the 256 colours\u2026", 0.7);
		const made = q._maker_palette(hasBackground ? 1 : 0, job.background, job.dither ? 1 : 0);
		if (made < 0)
			throw new Error("the quantizer failed");
		quantized = made === 1;
	}
	const figures = said(q, q._maker_figures(quantized ? 1 : 0, job.dither ? 1 : 0, screen && screen.indexed ? 1 : 0));
	return finish(block().slice(), (note ? job.name + ": note: " + note + "\n" : "") + job.name + ": " + figures);
}

// The block as made (bytes of its own), and a PNG of what the VGA shows of it, pixel for
// pixel.
async function finish(block, figures) {
	const q = await core;
	q.HEAPU8.set(block, q._maker_block());
	const shownAt = q._maker_shown();
	const shown = q.HEAPU8.subarray(shownAt, shownAt + PIXELS * 3);
	const canvas = new OffscreenCanvas(W, H);
	const context = canvas.getContext("2d");
	const image = context.createImageData(W, H);
	for (let i = 0; i < PIXELS; i++) {
		for (let c = 0; c < 3; c++)
			image.data[i * 4 + c] = shown[i * 3 + c];
		image.data[i * 4 + 3] = 255;
	}
	context.putImageData(image, 0, 0);
	const png = await canvas.convertToBlob({ type: "image/png" });
	return { block, png, figures };
}

self.onmessage = async function (e) {
	const job = e.data;
	if (!splashFacts) {
		splashFacts = job.facts;
		W = splashFacts.screenWidth, H = splashFacts.screenHeight, PIXELS = splashFacts.screenPixels;
	}
	const progress = (text, fraction) => self.postMessage({ id: job.id, progress: text, fraction });
	try {
		const made = await make(job, progress);
		self.postMessage({ id: job.id, ...made }, [made.block.buffer]);
	} catch (err) {
		const problem = err instanceof Refused ? job.name + " " + err.message :
			"Something went wrong making the picture: " + err.message;
		self.postMessage({ id: job.id, problem });
	}
};
