// SPDX-License-Identifier: GPL-3.0-or-later
// The picture maker's work, off the page's thread: a picture file to a picture block as
// picblock import makes it. The rules (what the file is, what is refused, where the picture
// goes, the words for it) and the palette are the project's own C++ with libimagequant,
// compiled to WebAssembly; this worker only has the browser decode (upright, in sRGB) and
// hands the pixels over.
// Says { started } once it runs; takes { wasm, damaged } (the module's code, and the sentence
// for it damaged) and answers { loaded } or { loadFailed } with the sentence; then takes { id, name, bytes, fit, background, dither,
// facts } (the headers' facts, from the page, which has them already), answers
// { id, progress } on the way, then { id, block, png, figures } or { id, problem }.
import makeCore from "./maker_core.mjs";

let splashFacts = null;
let W = 0, H = 0, PIXELS = 0;
let core = null;

// The module's WebAssembly code, as the page downloaded it, compiled here: a damaged one is
// said in words, never in the compiler's.
function loadCore(bytes, damaged) {
	let module;
	try {
		module = new WebAssembly.Module(bytes);
	} catch (e) {
		return Promise.reject(new Error(damaged));
	}
	return new Promise(function (resolve, reject) {
		makeCore({
			instantiateWasm(imports, receive) {
				WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module),
					() => reject(new Error(damaged)));
				return {};
			},
		}).then(resolve, () => reject(new Error(damaged)));
	});
}

// A problem with the file itself, worded for the person who gave it: after its name and
// `joined` ("photo.png is not a picture", "photo.png: truncated or corrupt PNG: ...").
class Refused extends Error {
	constructor(words, joined = " ") {
		super(words);
		this.joined = joined;
	}
}

// A text the module left at `at`, up to its NUL.
function said(q, at) {
	const end = q.HEAPU8.indexOf(0, at);
	return new TextDecoder().decode(q.HEAPU8.subarray(at, end));
}

// One of the module's calls; one that failed throws the words it left.
function call(q, name, ...args) {
	const result = q["_maker_" + name](...args);
	const failed = q._maker_failure();
	if (failed)
		throw new Error(said(q, failed));
	return result;
}

// Bytes written where a call of the module says, into its memory as it is after that call:
// the call may grow the memory, and a view taken before it is then detached.
function put(q, bytes, name, ...args) {
	const at = call(q, name, ...args);
	q.HEAPU8.set(bytes, at);
}

// How many frames the browser finds in an animated GIF or WebP; 1 when it cannot tell.
async function frameCount(b, kind) {
	if (typeof ImageDecoder === "undefined" || !(kind === "GIF" || kind === "WebP"))
		return 1;
	let decoder;
	try {
		decoder = new ImageDecoder({ data: b, type: "image/" + kind.toLowerCase() });
		await decoder.tracks.ready;
		await decoder.completed;
		return decoder.tracks.selectedTrack ? decoder.tracks.selectedTrack.frameCount : 1;
	} catch (e) {
		return 1;
	} finally {
		if (decoder)
			decoder.close();
	}
}

// Decoded by the browser in sRGB, at the size the module plans, upright unless the module
// turns it itself (a JPEG, whose EXIF orientation only the module's rules read); blended
// over the background and fitted to the screen in the module, as picblock's image library
// fits. True when the background shows.
async function fitPicture(q, job, kind, b, progress) {
	let options = {};
	if (call(q, "plan"))
		options = { resizeWidth: q._maker_plan_width(), resizeHeight: q._maker_plan_height(), resizeQuality: "high" };
	// A JPEG as the module leaves it, its orientation for the module alone to apply.
	const given = q._maker_as_stored() ? q.HEAPU8.subarray(q._maker_file_at(), q._maker_file_at() + b.length) : b;
	let bitmap;
	try {
		bitmap = await createImageBitmap(new Blob([given]), {
			imageOrientation: "from-image", premultiplyAlpha: "none",
			colorSpaceConversion: "default", ...options,
		});
	} catch (e) {
		throw new Refused(said(q, q._maker_undecoded()));
	}
	progress("Fitting it to the screen\u2026", 0.4);
	if (!options.resizeWidth)
		call(q, "place", bitmap.width, bitmap.height);
	// Only the part that shows goes to the module, a strip of its rows at a time, never all
	// at once: a cover's middle is cropped before it is scaled.
	const rows = q._maker_fit_strip_rows();
	const stripAt = call(q, "fit_begin", bitmap.width, bitmap.height, job.background);
	const partAt = q._maker_fit_part() >> 2;
	const [left, top, width, height] = q.HEAP32.subarray(partAt, partAt + 4);
	const canvas = new OffscreenCanvas(width, rows);
	const context = canvas.getContext("2d", { willReadFrequently: true });
	for (let y = 0; y < height; y += rows) {
		const n = Math.min(rows, height - y);
		context.clearRect(0, 0, width, rows);
		context.drawImage(bitmap, left, top + y, width, n, 0, 0, width, n);
		q.HEAPU8.set(context.getImageData(0, 0, width, n).data, stripAt);
		call(q, "fit_rows", y, n);
	}
	bitmap.close();
	return call(q, "fit_end") === 1;
}

// The note on the file's ICC profile left out, or "": the module reads the profile, inflates
// it where the file keeps it deflated, and says what became of it, as picblock does.
function profileWords(q) {
	call(q, "profile_words");
	return said(q, q._maker_profile_note());
}

async function make(job, progress) {
	const b = new Uint8Array(job.bytes);
	const q = await core;
	put(q, b, "file", b.length);
	q.HEAPU8.set(new TextEncoder().encode(job.fit + "\0"), q._maker_text_in());
	if (q._maker_choose_fit() < 0)
		throw new Error("no fit " + job.fit);
	const opened = call(q, "open");
	if (opened === 1)
		throw new Refused(said(q, q._maker_said()));
	// A picture block, as picblock or this page writes it, is built in as it stands.
	if (opened === 2)
		return finish(b, job.name + ": " + said(q, q._maker_said()));
	const kind = said(q, q._maker_format());
	progress("Decoding the " + kind + "\u2026", 0.1);
	// A JPEG's damage is judged by libjpeg in the module, as picblock judges it.
	const jpegNotes = [];
	if (kind === "JPEG") {
		if (call(q, "jpeg_check"))
			throw new Refused(said(q, q._maker_said()), ": ");
		const notes = said(q, q._maker_jpeg_notes());
		if (notes)
			jpegNotes.push(...notes.split("\n").map((n) => job.name + ": note: " + n));
	}
	// A view of the module's memory lasts only until the memory next grows.
	const block = () => q.HEAPU8.subarray(q._maker_block(), q._maker_block() + splashFacts.pictureBlockBytes);

	let quantized = false, note = "";
	// A PNG of the screen's size is read by the module as picblock reads it: 1 indexed, its
	// block made; 2 its colours ready for the palette; 3 damaged.
	const screen = kind === "PNG" ? call(q, "screen_png") : 0;
	if (screen === 3)
		throw new Refused(said(q, q._maker_said()), ": ");
	const indexed = screen === 1;
	if (screen)
		call(q, "place", W, H);
	if (!indexed) {
		let hasBackground = false;
		if (!screen) {
			hasBackground = await fitPicture(q, job, kind, b, progress);
			note = profileWords(q);
		}
		progress("Choosing the 256 colours\u2026", 0.7);
		const made = call(q, "palette", hasBackground ? 1 : 0, job.background, job.dither ? 1 : 0);
		if (made < 0)
			throw new Error("the quantizer failed");
		quantized = made === 1;
	}
	const frames = said(q, q._maker_frames_note(await frameCount(b, kind)));
	const headerNote = said(q, q._maker_header_note());
	const notes = jpegNotes.concat(note ? [job.name + ": note: " + note] : [],
		headerNote ? [job.name + ": note: " + headerNote] : [], frames ? [job.name + ": " + frames] : []);
	const figures = said(q, call(q, "figures", quantized ? 1 : 0, job.dither ? 1 : 0, indexed ? 1 : 0));
	return finish(block().slice(), notes.concat([job.name + ": " + figures]).join("\n"));
}

// The block as made (bytes of its own), and a PNG of what the VGA shows of it, pixel for
// pixel.
async function finish(block, figures) {
	const q = await core;
	q.HEAPU8.set(block, q._maker_block());
	const shownAt = call(q, "shown");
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

// The page is told the worker runs: its script and the module's script have arrived.
self.postMessage({ started: true });

self.onmessage = async function (e) {
	const job = e.data;
	if (job.wasm) {
		core = loadCore(job.wasm, job.damaged);
		core.then(() => self.postMessage({ loaded: true }), (err) => self.postMessage({ loadFailed: err.message }));
		return;
	}
	if (!splashFacts) {
		splashFacts = job.facts;
		W = splashFacts.screenWidth, H = splashFacts.screenHeight, PIXELS = splashFacts.screenPixels;
	}
	const progress = (text, fraction) => self.postMessage({ id: job.id, progress: text, fraction });
	try {
		const made = await make(job, progress);
		self.postMessage({ id: job.id, ...made }, [made.block.buffer]);
	} catch (err) {
		const problem = err instanceof Refused ? job.name + err.joined + err.message :
			"Something went wrong making the picture: " + (err && err.message || String(err));
		self.postMessage({ id: job.id, problem });
	}
};
