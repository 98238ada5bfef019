// SPDX-License-Identifier: GPL-3.0-or-later
// What a batch file says for its reader, in every run and on the page: a return code as
// `TAG=k`, its reading back, and the page's two tags. No Node: the page loads this too.

// The page's RUN.BAT waits at the go-ahead line; SPLASH.EXE's return code goes to the console
// under this tag, where the page and the WebAssembly runner read it.
export const pageGoLine = "SPLASH-GO";
export const splashRcTag = "SPLASH-RC";

// A DOS return code is one byte: thresholds 1 to this tell every code apart.
export const highestReturnCode = 255;

// A return code as `TAG=k`, said once, whole, to the console ("") or a file (">FILE"). The
// shell has no ERRORLEVEL variable, and IF ERRORLEVEL k holds for k and above, so the code is
// kept in a variable, threshold by threshold, and then said.
export function errorlevel(tag, redirect = "") {
	return [...keepErrorlevel(tag), sayKeptErrorlevel(tag, redirect)];
}

// The same in two halves, for a batch file that must run another program before it may
// write anything: the code kept, silently, then said.
export function keepErrorlevel(tag) {
	const v = variable(tag);
	const lines = [`SET ${v}=0`];
	for (let k = 1; k <= highestReturnCode; k++)
		lines.push(`IF ERRORLEVEL ${k} SET ${v}=${k}`);
	return lines;
}

export function sayKeptErrorlevel(tag, redirect = "") {
	return `ECHO ${tag}=%${variable(tag)}%${redirect}`;
}

function variable(tag) {
	return tag.toUpperCase().replace(/\W/g, "_");
}

// The code `errorlevel(tag)` said in `text`; null when it said none.
export function saidErrorlevel(text, tag) {
	const found = text.match(new RegExp(`${tag}=(\\d+)`));
	return found ? +found[1] : null;
}
