// The picture maker's work, off the page's thread: a picture file to a picture block as
// picblock import makes it. The browser decodes (upright, in sRGB) and scales; the palette
// comes from the project's own palette code and libimagequant, compiled to WebAssembly.
// Takes { id, name, bytes, fit, background, dither, facts } (the headers' facts, from the
// page, which has them already); answers { id, progress } on the way,
// then { id, block, png, figures } or { id, problem }.
import makeQuantizer from "./maker_quantizer.mjs";
import { SIGNATURE as PNG_SIGNATURE, inflate, readScreenPng } from "./maker_png.mjs";

let facts = null;
let W = 0, H = 0, PIXELS = 0;
const quantizer = makeQuantizer();

// A problem with the file itself, worded for the person who gave it.
class Refused extends Error {}

function format(b) {
	const starts = (...magic) => magic.every((v, i) => b[i] === v);
	if (starts(...PNG_SIGNATURE))
		return "PNG";
	if (starts(0xff, 0xd8, 0xff))
		return "JPEG";
	const head = String.fromCharCode(...b.subarray(0, 6));
	if (head === "GIF87a" || head === "GIF89a")
		return "GIF";
	if (head.startsWith("BM") && b.length >= 26)
		return "BMP";
	return "";
}

const be16 = (b, at) => b[at] << 8 | b[at + 1];

// A JPEG's segments up to its picture data, each as [marker, where it starts]; fill bytes,
// stand-alone markers and stray bytes between segments are passed over, as decoders do.
function* jpegSegments(b) {
	for (let at = 2; at + 4 <= b.length;) {
		const marker = b[at + 1];
		if (b[at] !== 0xff || marker === 0xff) {
			at++;
			continue;
		}
		if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
			at += 2;
			continue;
		}
		if (marker === 0xda || marker === 0xd9)
			return;
		yield [marker, at];
		at += 2 + be16(b, at + 2);
	}
}

// The first start-of-frame segment (SOF0 to SOF15 but DHT, JPG and DAC), or null.
function jpegFrame(b) {
	for (const [marker, at] of jpegSegments(b))
		if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc)
			return at + 9 <= b.length ? { marker, at } : null;
	return null;
}

// The size the header claims, read before anything is decoded; null when it cannot be read.
function claimedSize(kind, b) {
	const le16 = (at) => b[at] | b[at + 1] << 8;
	const le32 = (at) => (le16(at) | le16(at + 2) << 16) >>> 0;
	if (kind === "PNG" && b.length >= 24)
		return [(be16(b, 16) << 16 | be16(b, 18)) >>> 0, (be16(b, 20) << 16 | be16(b, 22)) >>> 0];
	if (kind === "GIF" && b.length >= 10)
		return [le16(6), le16(8)];
	if (kind === "BMP") {
		if (le32(14) === 12)
			return [le16(18), le16(20)];
		return [Math.abs(le32(18) | 0), Math.abs(le32(22) | 0)];
	}
	const frame = kind === "JPEG" ? jpegFrame(b) : null;
	return frame ? [be16(b, frame.at + 7), be16(b, frame.at + 5)] : null;
}

// The browser holds these whole while it decodes them; only a baseline JPEG is decoded
// straight to a reduced size (see fitPicture).
function decodedWhole(kind, b) {
	if (kind !== "JPEG")
		return kind === "PNG" && b[28] ? "an interlaced PNG" : "a " + kind;
	const frame = jpegFrame(b);
	return frame && (frame.marker & 3) === 2 ? "a progressive JPEG" : "";
}

// As picblock fits: the size on the screen, in its tall pixels, that keeps the shape.
function shapeKept(w, h, cover) {
	const across = W / w, down = H * facts.pixelAspect / h;
	const s = cover ? Math.max(across, down) : Math.min(across, down);
	const fw = Math.round(w * s), fh = Math.round(h * s / facts.pixelAspect);
	if (cover)
		return [Math.max(fw, W), Math.max(fh, H)];
	return [Math.min(Math.max(fw, 1), W), Math.min(Math.max(fh, 1), H)];
}

// The EXIF orientation of a JPEG, 1 (as stored) when it has none.
function jpegOrientation(b) {
	const exif = [0x45, 0x78, 0x69, 0x66, 0, 0];
	for (const [marker, at] of jpegSegments(b)) {
		if (marker !== 0xe1 || !exif.every((v, i) => b[at + 4 + i] === v))
			continue;
		const tiff = at + 10;
		const little = b[tiff] === 0x49;
		const u16 = (o) => little ? b[tiff + o] | b[tiff + o + 1] << 8 : be16(b, tiff + o);
		const u32 = (o) => little ? (u16(o) | u16(o + 2) << 16) >>> 0 : (u16(o) << 16 | u16(o + 2)) >>> 0;
		const ifd = u32(4);
		for (let i = 0, n = u16(ifd); i < n && tiff + ifd + 14 + i * 12 <= b.length; i++)
			if (u16(ifd + 2 + i * 12) === 0x0112)
				return u16(ifd + 2 + i * 12 + 8);
		return 1;
	}
	return 1;
}

// The ICC profile a JPEG (in its APP2 segments, in order) or a PNG (iCCP) carries, or null.
async function embeddedProfile(kind, b) {
	if (kind === "JPEG") {
		const parts = [];
		const tag = Array.from("ICC_PROFILE\0", (c) => c.charCodeAt(0));
		for (const [marker, at] of jpegSegments(b))
			if (marker === 0xe2 && tag.every((v, i) => b[at + 4 + i] === v))
				parts[b[at + 16]] = b.subarray(at + 18, Math.min(at + 2 + be16(b, at + 2), b.length));
		const whole = parts.filter((p) => p);
		return whole.length ? new Uint8Array(await new Blob(whole).arrayBuffer()) : null;
	}
	if (kind !== "PNG")
		return null;
	for (let at = 8; at + 8 <= b.length;) {
		const length = (be16(b, at) << 16 | be16(b, at + 2)) >>> 0;
		const type = String.fromCharCode(...b.subarray(at + 4, at + 8));
		if (type === "IDAT")
			return null;
		if (type === "iCCP") {
			const data = b.subarray(at + 8, Math.min(at + 8 + length, b.length));
			const named = data.indexOf(0);
			return named < 0 ? null : inflate(data.subarray(named + 2)).catch(() => new Uint8Array(0));
		}
		at += 12 + length;
	}
	return null;
}

// The colour bands of the stored pixels, alpha aside: 1 grey, 3 RGB, 4 CMYK.
function colourBands(kind, b) {
	if (kind === "PNG")
		return b[25] === 0 || b[25] === 4 ? 1 : 3;
	const frame = kind === "JPEG" ? jpegFrame(b) : null;
	return frame ? b[frame.at + 9] : 3;
}

// picblock's words on the way upright and to sRGB, from the WebAssembly module: what was
// done, and the notes on what could not be.
async function wayWords(q, kind, b, orientation) {
	const text = (at) => new TextDecoder().decode(q.HEAPU8.subarray(at, q.HEAPU8.indexOf(0, at)));
	const profile = await embeddedProfile(kind, b);
	const at = q._maker_profile_in(profile ? profile.length : 0); // memory may grow
	q.HEAPU8.set(profile || [], at);
	q._maker_profile_words(colourBands(kind, b));
	const done = [text(q._maker_turned_words(orientation)), text(q._maker_profile_done())];
	const note = text(q._maker_profile_note());
	return { done: done.filter((d) => d), notes: note ? [note] : [] };
}

// The fitted size on the screen of a picture of w x h, and the words for it.
function target(w, h, fit) {
	if (w === W && h === H)
		return { tw: w, th: h, fitting: "pixel for pixel", bands: false };
	const [tw, th] = fit === "stretch" ? [W, H] : shapeKept(w, h, fit === "cover");
	let fitting = fit + " to " + tw + "x" + th;
	if (tw > W || th > H)
		fitting += ", middle " + W + "x" + H + " kept";
	if (tw < W || th < H)
		fitting += ", bands";
	return { tw, th, fitting, bands: tw < W || th < H };
}

// Decoded by the browser, upright and in sRGB; blended over the background and fitted to
// the screen in the WebAssembly module, as picblock's image library fits. A JPEG many times
// the screen's size is decoded straight to the size the fitting's box shrink would leave:
// the same result with a fraction of the memory and time.
async function fitPicture(q, job, kind, b, claimed, progress) {
	let w = 0, h = 0, t = null, options = {}, orientation = 1;
	// JPEG only: the one format here whose orientation is read before decoding.
	if (claimed && kind === "JPEG") {
		[w, h] = claimed;
		orientation = jpegOrientation(b);
		if (orientation >= 5)
			[w, h] = [h, w]; // turned a quarter to be shown
		t = target(w, h, job.fit);
		const bh = q._maker_box_factor(w, t.tw), bv = q._maker_box_factor(h, t.th);
		if (bh * bv >= 4)
			options = { resizeWidth: Math.ceil(w / bh), resizeHeight: Math.ceil(h / bv), resizeQuality: "high" };
	}
	let bitmap;
	try {
		bitmap = await createImageBitmap(new Blob([b]), {
			imageOrientation: "from-image", premultiplyAlpha: "none",
			colorSpaceConversion: "default", ...options,
		});
	} catch (e) {
		throw new Refused("cannot be decoded: the " + kind + " is damaged or cut short");
	}
	progress("Fitting it to the screen\u2026", 0.4);
	if (!options.resizeWidth) {
		w = bitmap.width, h = bitmap.height;
		t = target(w, h, job.fit);
	}
	const { tw, th, fitting, bands } = t;
	// The decoded rows go to the module a band at a time, never all at once.
	const dw = bitmap.width, dh = bitmap.height;
	const rows = q._maker_fit_band_rows();
	const bandAt = q._maker_fit_begin(dw, dh, tw, th, job.background);
	if (!bandAt)
		throw new Error("no memory for a picture of " + dw + "x" + dh);
	const canvas = new OffscreenCanvas(dw, rows);
	const context = canvas.getContext("2d", { willReadFrequently: true });
	for (let y = 0; y < dh; y += rows) {
		const n = Math.min(rows, dh - y);
		context.clearRect(0, 0, dw, rows);
		context.drawImage(bitmap, 0, y, dw, n, 0, 0, dw, n);
		const data = context.getImageData(0, 0, dw, n).data;
		// The module's memory may have grown since the band was placed.
		q.HEAPU8.set(data, bandAt);
		q._maker_fit_rows(y, n);
	}
	bitmap.close();
	const transparent = q._maker_fit_end() === 1;
	// Said as picblock says it: the size as stored, then what was done on the way.
	const way = await wayWords(q, kind, b, orientation);
	[w, h] = claimed && kind === "JPEG" ? claimed : [w, h];
	return { w, h, fitting: [...way.done, fitting].join(", "), notes: way.notes, hasBackground: bands || transparent };
}

async function make(job, progress) {
	const b = new Uint8Array(job.bytes);
	if (b.length === 0)
		throw new Refused("is empty");
	const kind = format(b);
	// A picture block, as picblock or this page writes it, is built in as it stands.
	if (!kind && b.length === facts.pictureBlockBytes && b.subarray(PIXELS).every((v) => v <= facts.dacMax))
		return finish(b, job.name + ": picture block, taken as it stands");
	if (!kind)
		throw new Refused("is not a PNG, JPEG, GIF or BMP picture, nor a picture block");
	const size = claimedSize(kind, b);
	const over = (limit, why) => {
		if (size && size[0] * size[1] > limit)
			throw new Refused("is " + size[0] + "x" + size[1] + ", over the limit of " +
				limit.toLocaleString("en") + " pixels" + why);
	};
	over(facts.maxInputPixels, "");
	const whole = decodedWhole(kind, b);
	if (whole)
		over(facts.maxWholePixels, " for " + whole + ", which is decoded whole");
	progress("Decoding the " + kind + "\u2026", 0.1);
	const q = await quantizer;
	// A view of the module's memory lasts only until the memory next grows.
	const block = () => q.HEAPU8.subarray(q._maker_block(), q._maker_block() + facts.pictureBlockBytes);

	let figures, notes = [], quantized = false;
	const screen = kind === "PNG" ? await readScreenPng(b, W, H) : null;
	if (screen && screen.indexed) {
		block().set(screen.indices);
		q.HEAPU8.set(screen.palette, q._maker_palette_in());
		q._maker_indexed(screen.entries);
		figures = "PNG " + W + "x" + H + ", pixel for pixel, palette order kept";
	} else {
		let fitted;
		if (screen) {
			fitted = { w: W, h: H, fitting: "pixel for pixel", hasBackground: false };
			q.HEAPU8.set(screen.rgb, q._maker_rgb());
		} else {
			fitted = await fitPicture(q, job, kind, b, size, progress);
			notes = fitted.notes;
		}
		progress("Choosing the 256 colours\u2026", 0.7);
		const made = q._maker_palette(fitted.hasBackground ? 1 : 0, job.background, job.dither ? 1 : 0);
		if (made < 0)
			throw new Error("the quantizer failed");
		quantized = made === 1;
		figures = kind + " " + fitted.w + "x" + fitted.h + ", " + fitted.fitting;
	}
	const used = new Set(block().subarray(0, PIXELS)).size;
	const psnr = q._maker_psnr();
	figures = [...notes.map((n) => job.name + ": note: " + n), job.name + ": " + figures].join("\n") +
		", " + used + " colours " +
		(quantized ? job.dither ? "(quantized, dithered)" : "(quantized)" : "(exact)") +
		", PSNR " + (psnr < 0 ? "exact" : psnr.toFixed(2) + " dB");
	return finish(block().slice(), figures);
}

// The block as made (bytes of its own), and a PNG of what the VGA shows of it, pixel for
// pixel.
async function finish(block, figures) {
	const q = await quantizer;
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
	if (!facts) {
		facts = job.facts;
		W = facts.screenWidth, H = facts.screenHeight, PIXELS = facts.screenPixels;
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
