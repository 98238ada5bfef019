// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator's key numbers by KeyboardEvent.code, and which keys the page leaves to
// the browser. A classic script on the page (splashKeys) and a CommonJS module in Node.
"use strict";

(function (root) {
	const codes = {
		Space: 32, Quote: 39, Comma: 44, Minus: 45, Period: 46, Slash: 47,
		Semicolon: 59, Equal: 61, BracketLeft: 91, Backslash: 92, BracketRight: 93,
		Backquote: 96,
		Escape: 256, Enter: 257, Tab: 258, Backspace: 259, Insert: 260, Delete: 261,
		ArrowRight: 262, ArrowLeft: 263, ArrowDown: 264, ArrowUp: 265,
		PageUp: 266, PageDown: 267, Home: 268, End: 269,
		CapsLock: 280, ScrollLock: 281, NumLock: 282,
		NumpadDecimal: 330, NumpadDivide: 331, NumpadMultiply: 332,
		NumpadSubtract: 333, NumpadAdd: 334, NumpadEnter: 335,
		ShiftLeft: 340, ControlLeft: 341, AltLeft: 342, MetaLeft: 343,
		ShiftRight: 344, ControlRight: 345, AltRight: 346, MetaRight: 347,
		ContextMenu: 348,
	};
	for (let i = 0; i < 26; i++)
		codes["Key" + String.fromCharCode(65 + i)] = 65 + i;
	for (let i = 0; i < 10; i++) {
		codes["Digit" + i] = 48 + i;
		codes["Numpad" + i] = 320 + i;
	}
	for (let i = 1; i <= 12; i++)
		codes["F" + i] = 289 + i;

	// Keys that make no character on their own: they go to DOS, held or not, and end nothing.
	const quiet = new Set(["CapsLock", "ScrollLock", "NumLock", "ShiftLeft", "ShiftRight",
		"ControlLeft", "ControlRight", "AltLeft", "AltRight", "MetaLeft", "MetaRight"]);

	// Print Screen and Pause stop the emulator's wasm (it traps on either); keys it has no
	// number for (the 102nd key, IntlRo, IntlYen, ...) still end the splash, as Space.
	const never = new Set(["PrintScreen", "Pause"]);
	const standIn = codes.Space;

	// Reload, full screen and the developer tools stay the browser's.
	const browserKeys = new Set(["F5", "F11", "F12"]);

	// The key number a keydown sends to DOS, or null when it belongs to the browser.
	function forEvent(e) {
		const altGraph = e.getModifierState && e.getModifierState("AltGraph");
		if (browserKeys.has(e.code) || never.has(e.code))
			return null;
		if (!quiet.has(e.code) && !altGraph && (e.ctrlKey || e.altKey || e.metaKey))
			return null;
		if (e.code in codes)
			return codes[e.code];
		// Otherwise a key of a PC keyboard the table lacks, or one that types a character.
		if (/^(Intl|Lang|Convert|NonConvert|KanaMode)/.test(e.code) || (e.key && e.key.length === 1))
			return standIn;
		return null; // media keys, Fn and the like: no PC key
	}

	// The same by key number, as the page sends them.
	const quietKeys = new Set(Array.from(quiet, (code) => codes[code]));

	const keys = { codes, forEvent, quietKeys };
	if (typeof module === "object" && module.exports)
		module.exports = keys;
	else
		root.splashKeys = keys;
})(this);
