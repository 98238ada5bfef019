// SPDX-License-Identifier: GPL-3.0-or-later
// One CTest case: SPLASH.EXE run once by run.mjs in a WebAssembly DOSBox, its frames
// judged by splash-judge, its end state checked through the return codes the batch
// file reported. Everything the run left stays in --out when the case fails; a good run
// keeps its report and the judge's line, and its frames too with SPLASH_KEEP_FRAMES=1.
//
//   node case.mjs --out DIR --judge splash-judge --picture BLOCK --profile NAME
//                 [--expect-rc 0] [--expect-text TEXT] [--expect-cpuclass N]
//                 -- <run.mjs options but --frames and --report>
import fs from "node:fs";
import path from "node:path";
import { spawnSync } from "node:child_process";
import { parseArgs } from "node:util";
import { parseOptions, recordSplash } from "./run.mjs";

const probeBits = [
	[1, "the video mode is not 03h"],
	[2, "the text screen is not blank"],
	[4, "the BIOS cursor word at 0040:0060 is not 2000h"],
];

function caseOptions(argv) {
	const split = argv.indexOf("--");
	const { values } = parseArgs({
		args: split < 0 ? argv : argv.slice(0, split),
		options: {
			out: { type: "string" }, judge: { type: "string" }, picture: { type: "string" },
			profile: { type: "string" }, "expect-rc": { type: "string", default: "0" },
			"expect-text": { type: "string" }, "expect-cpuclass": { type: "string" },
		},
		strict: true,
	});
	for (const need of ["out", "judge", "picture", "profile"])
		if (!values[need])
			throw new Error(`--${need}: missing`);
	const run = parseOptions([...(split < 0 ? [] : argv.slice(split + 1)),
		"--frames", path.join(values.out, "run.frames")]);
	return { ...values, run };
}

// Runs the emulator; only a run that never reached the batch file is tried once more.
async function runOnce(opt) {
	try {
		return await recordSplash(opt.run);
	} catch (e) {
		if (!e.notStarted)
			throw e;
		console.log(`the emulator did not start (${e.message}); starting it once more`);
		return await recordSplash(opt.run);
	}
}

function judge(opt, report) {
	const args = ["--picture", opt.picture, "--profile", opt.profile,
		"--evidence", path.join(opt.out, "evidence")];
	if (report.keyFrame >= 0)
		args.push("--key-frame", String(report.keyFrame));
	args.push(opt.run.frames);
	const r = spawnSync(opt.judge, args, { encoding: "utf8" });
	const said = (r.stdout + r.stderr).trim();
	fs.writeFileSync(path.join(opt.out, "judge.txt"), said + "\n");
	return { good: r.status === 0, said: said || `splash-judge ended with ${r.status ?? r.signal}` };
}

async function main() {
	let opt;
	try {
		opt = caseOptions(process.argv.slice(2));
	} catch (e) {
		console.error(`case.mjs: ${e.message}`);
		return 2;
	}
	fs.rmSync(opt.out, { recursive: true, force: true });
	fs.mkdirSync(opt.out, { recursive: true });
	const kept = () => `kept: ${opt.out} (run.frames, report.json, stdout.txt, judge.txt, evidence/)`;

	let report;
	try {
		report = await runOnce(opt);
	} catch (e) {
		console.log(`FAIL: ${e.message}`);
		console.log(kept());
		return 1;
	}
	fs.writeFileSync(path.join(opt.out, "report.json"), JSON.stringify(report, null, 1) + "\n");
	fs.writeFileSync(path.join(opt.out, "stdout.txt"), report.text);
	console.log(`${report.build} ${report.machine} cycles=${report.cycles}` +
		`${report.cputype ? " cputype=" + report.cputype : ""}, key ${report.key} at ${report.when}` +
		`${report.args ? `, args '${report.args}'` : ""}: ${report.frames} frames ` +
		`(${report.sent} sent, ${report.filled} drawn unchanged), key frame ${report.keyFrame}, ` +
		`frame period ${report.periodMs} ms`);

	const faults = [];
	if (opt.run.exe && report.splashRc !== opt["expect-rc"])
		faults.push(`SPLASH.EXE ended with return code ${report.splashRc ?? "unknown"}, not ${opt["expect-rc"]}`);
	if (opt["expect-cpuclass"] !== undefined && String(report.cpuclassRc) !== opt["expect-cpuclass"])
		faults.push(`CPUCLASS.COM says ${report.cpuclassRc}, not ${opt["expect-cpuclass"]}: ` +
		            "the emulator did not give the CPU asked for");
	if (!opt.run.exe) {
		// Only the CPU check ran.
	} else if (opt["expect-text"] !== undefined) {
		// A refusal: the line on the console, and the screen never left text mode.
		if (!report.text.includes(opt["expect-text"]))
			faults.push(`the console never showed "${opt["expect-text"]}"`);
		if (report.sizes.length !== 1)
			faults.push(`the display changed mode: frames of ${report.sizes.join(", ")}`);
		if (report.probeRc & 1)
			faults.push(probeBits[0][1]);
	} else {
		const verdict = judge(opt, report);
		console.log(`splash-judge: ${verdict.said.split("\n")[0]}`);
		if (!verdict.good)
			faults.push("the frames are not a good run");
		if (report.probeRc === null)
			faults.push("PROBE.COM did not report");
		for (const [bit, what] of probeBits)
			if (report.probeRc & bit)
				faults.push(`after SPLASH.EXE, ${what} (PROBE.COM returned ${report.probeRc})`);
		// One character read: a function key's second one (F1: 3Bh) is left, nothing else.
		if (opt.run.keyleft) {
			const want = opt.run.key === "f1" ? 0x3b : 255;
			const left = report.keyLeft === 255 ? "nothing" : `character ${report.keyLeft}`;
			if (report.keyLeft !== want)
				faults.push(`after SPLASH.EXE, ${left} waited at the console, not ` +
				            `${want === 255 ? "nothing" : "3Bh, F1's second character"}`);
		}
	}
	if (faults.length) {
		for (const f of faults)
			console.log(`FAIL: ${f}`);
		console.log(kept());
		return 1;
	}
	// The frames are the bulk; a good run keeps its report and the judge's summary.
	if (!process.env.SPLASH_KEEP_FRAMES)
		fs.rmSync(opt.run.frames, { force: true });
	fs.rmSync(path.join(opt.out, "evidence"), { recursive: true, force: true });
	console.log("PASS");
	return 0;
}

process.exit(await main());
