// What a batch file says for its reader, in every run and on the page: a return code as
// `TAG=k`, its reading back, and the page's two tags. No Node: the page loads this too.

// The page's RUN.BAT: the go-ahead it waits at, and the tag of SPLASH.EXE's return code.
export const pageGoLine = "SPLASH-GO";
export const pageRcTag = "SPLASH-RC";

// A return code as `TAG=k`, k the largest threshold the code reaches (the shell has no
// ERRORLEVEL variable, and IF ERRORLEVEL k holds for k and above). With no `redirect` each
// threshold reached is said in rising order, a line each, for a batch file that must stay
// short; with one ("" for the console, ">FILE"), said once, whole, for a reader that takes
// the first it sees.
// `levels`: the highest code told apart, every one from 1 up, or a list of thresholds.
export function errorlevel(tag, levels, redirect) {
	const list = Array.isArray(levels) ? levels : Array.from({ length: levels }, (_, i) => i + 1);
	if (redirect === undefined)
		return [`ECHO ${tag}=0`, ...list.map((k) => `IF ERRORLEVEL ${k} ECHO ${tag}=${k}`)];
	const v = tag.toUpperCase().replace(/\W/g, "_");
	return [`SET ${v}=0`, ...list.map((k) => `IF ERRORLEVEL ${k} SET ${v}=${k}`),
		`ECHO ${tag}=%${v}%${redirect}`];
}

// The largest code `errorlevel(tag, ...)` said in `text`; null when it said none.
export function saidErrorlevel(text, tag) {
	const found = [...text.matchAll(new RegExp(`${tag}=(\\d+)`, "g"))].map((m) => +m[1]);
	return found.length ? Math.max(...found) : null;
}
