// SPDX-License-Identifier: GPL-3.0-or-later
// The page's bundle in the page's DOSBox build, its keys stamped by the page's KeyClock:
// the go-ahead Enter tapped at SPLASH-GO and a key pressed 0 to 20 ms after it, one run a
// delay. Each must end with return code 0. The stamps are made on a clock of the test's
// own, all in one turn, so every run stamps exactly as a person pressing the key that
// long after the go-ahead would, however busy the host. A key stamped before the tap's
// release froze every run with a delay under the tap's hold.
//
//   node early_key.mjs --bundle splash.jsdos [--timeout S]
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import keyTable from "../../web/keys.js";
import { KeyClock } from "../../web/key_clock.mjs";
import { pageGoLine, saidErrorlevel, splashRcTag } from "../../scripts/dosbox/batch_lines.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = path.resolve(here, "../../node_modules");

const DELAYS_MS = [0, 1, 2, 3, 5, 8, 11, 14, 15, 16, 17, 20];
// A key held about as long as a person holds one.
const HOLD_MS = 30;
// Runs side by side: the emulators share Node's one thread.
const AT_ONCE = 4;

function loadEmulators() {
	const require = createRequire(modules + "/");
	require("emulators");
	globalThis.emulators.pathPrefix = path.join(modules, "emulators/dist") + "/";
	return globalThis.emulators;
}

// One run: its return code, or null when none came within the time.
async function runWithKeyAfter(emulators, bundle, delayMs, timeoutMs) {
	const ci = await emulators.dosboxDirect([bundle.slice()]);
	let virtual = 0;
	const keys = new KeyClock(ci, () => performance.now() + virtual);
	let text = "", went = false;
	const rc = await new Promise((resolve) => {
		const timer = setTimeout(() => resolve(null), timeoutMs);
		ci.events().onStdout((t) => {
			text += t;
			if (!went && text.includes(pageGoLine)) {
				went = true;
				keys.tap(keyTable.codes.Enter);
				virtual += delayMs;
				keys.send(keyTable.codes.Space, true);
				virtual += HOLD_MS;
				keys.send(keyTable.codes.Space, false);
			}
			const said = saidErrorlevel(text, splashRcTag);
			if (said !== null) {
				clearTimeout(timer);
				resolve(said);
			}
		});
	});
	await Promise.race([ci.exit(), new Promise((r) => setTimeout(r, 2000))]);
	return rc;
}

const { values: opt } = parseArgs({
	options: { bundle: { type: "string" }, timeout: { type: "string", default: "60" } },
});
if (!opt.bundle || !fs.existsSync(opt.bundle)) {
	console.error("usage: early_key.mjs --bundle splash.jsdos [--timeout S] (build the page first)");
	process.exit(2);
}
const emulators = loadEmulators();
const bundle = new Uint8Array(fs.readFileSync(opt.bundle));
const results = new Map();
const left = [...DELAYS_MS];
await Promise.all(Array.from({ length: AT_ONCE }, async () => {
	while (left.length) {
		const d = left.shift();
		results.set(d, await runWithKeyAfter(emulators, bundle, d, Number(opt.timeout) * 1000));
	}
}));
const frozen = DELAYS_MS.filter((d) => results.get(d) === null);
const wrong = DELAYS_MS.filter((d) => results.get(d) !== null && results.get(d) !== 0);
for (const d of DELAYS_MS)
	console.log(`key ${d} ms after the go-ahead: ` +
		(results.get(d) === null ? `no return code in ${opt.timeout} s` : `return code ${results.get(d)}`));
console.log(`${DELAYS_MS.length - frozen.length - wrong.length} passed, ${frozen.length + wrong.length} failed`);
process.exit(frozen.length + wrong.length ? 1 : 0);
