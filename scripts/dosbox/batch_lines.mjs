// What a batch file says for its reader, in every run and on the page: a return code as
// `TAG=k`, its reading back, and the page's two tags. No Node: the page loads this too.

// The page's RUN.BAT waits at the go-ahead line; every batch file says SPLASH.EXE's return code
// under the one tag.
export const pageGoLine = "SPLASH-GO";
export const splashRcTag = "SPLASH-RC";

// A DOS return code is one byte: thresholds 1 to this tell every code apart.
export const highestReturnCode = 255;

// A return code as `TAG=k`, k the largest threshold the code reaches (the shell has no
// ERRORLEVEL variable, and IF ERRORLEVEL k holds for k and above). With no `redirect` each
// threshold reached is said in rising order, a line each, for a batch file that must stay
// short; with one ("" for the console, ">FILE"), said once, whole, for a reader that takes
// the first it sees.
// `levels`: the highest code told apart, every one from 1 up, or a list of thresholds.
export function errorlevel(tag, levels, redirect) {
	if (redirect === undefined)
		return [`ECHO ${tag}=0`, ...thresholds(levels).map((k) => `IF ERRORLEVEL ${k} ECHO ${tag}=${k}`)];
	return [...keepErrorlevel(tag, levels), sayKeptErrorlevel(tag, redirect)];
}

// The same in two halves, for a batch file that must run another program before it may
// write anything: the code kept in a variable, silently, then said as `TAG=k`.
export function keepErrorlevel(tag, levels) {
	const v = variable(tag);
	return [`SET ${v}=0`, ...thresholds(levels).map((k) => `IF ERRORLEVEL ${k} SET ${v}=${k}`)];
}

export function sayKeptErrorlevel(tag, redirect) {
	return `ECHO ${tag}=%${variable(tag)}%${redirect}`;
}

function thresholds(levels) {
	return Array.isArray(levels) ? levels : Array.from({ length: levels }, (_, i) => i + 1);
}

function variable(tag) {
	return tag.toUpperCase().replace(/\W/g, "_");
}

// The largest code `errorlevel(tag, ...)` said in `text`; null when it said none.
export function saidErrorlevel(text, tag) {
	const found = [...text.matchAll(new RegExp(`${tag}=(\\d+)`, "g"))].map((m) => +m[1]);
	return found.length ? Math.max(...found) : null;
}
