// SPDX-License-Identifier: GPL-3.0-or-later
// Rules on a recorded run of SPLASH.EXE: every frame black, one fade step, or text mode.
#include "frame.h"
#include "judge.h"
#include "picture.h"
#include "picture_block.h"
#include "profiles.h"
#include "tool_cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

// Judges a recorded run against the picture block and prints one verdict line, with the paths of
// any evidence after it. The command line names the block, a recorder profile and the inputs;
// these are opened in turn and handed to judge::judge with the options. The exit status then
// follows the verdict.
int main(int argc, char **argv)
{
	CLI::App app("Judges a recorded run frame by frame against the picture block: exit 0 "
	             "good, 1 bad or an input it cannot read, 2 called wrongly.",
	             "splash-judge");
	std::string block_path, profile_name, evidence;
	// -1 stands for no key frame given; the option's check refuses negative numbers, so a user
	// cannot pass it.
	long key_frame = -1;
	std::vector<std::string> inputs;
	app.add_option("--picture", block_path,
	               "picture block (" + std::to_string(PICTURE_BLOCK_SIZE) + " bytes)")
	    ->required();
	app.add_option("--profile", profile_name, "recorder: " + judge::profile_names())
	    ->required();
	std::string allowed = "What each recorder may show beyond the exact sequence:";
	for (const judge::Profile &p : judge::profiles())
		allowed += "\n  " + p.name + ": " + p.why;
	app.footer(allowed);
	app.add_option("--key-frame", key_frame, "index of the first frame after the key was given")
	    ->check(CLI::NonNegativeNumber);
	app.add_option("--evidence", evidence, "folder for the frames of a bad verdict");
	bool list = false;
	app.add_flag("--list", list, "print what each frame shows before the verdict");
	app.add_option("INPUT", inputs,
	               "frame-stream files or videos, judged as one run in this order")
	    ->required();

	tool::setup(app);
	try {
		app.parse(argc, argv);
	} catch (const CLI::ParseError &e) {
		return tool::parse_failed("splash-judge", app, argc, argv, e);
	}

	// Looked up before any file is opened, so an unknown name ends as a usage error and not as a
	// bad run.
	const judge::Profile *profile = judge::find_profile(profile_name);
	if (!profile) {
		std::fprintf(stderr, "splash-judge: unknown profile '%s' (known: %s)\n",
		             profile_name.c_str(), judge::profile_names().c_str());
		return tool::usage;
	}
	try {
		picture::Block block = picture::read_block(block_path);
		auto frames = judge::open_frames(inputs);
		judge::Options options;
		options.key_frame = key_frame;
		options.evidence_dir = evidence;
		// The callback is set only on request and prints while judging goes on, so its lines come
		// before the verdict.
		if (list)
			options.on_frame = [](long f, const std::string &what) {
				std::printf("frame %ld: %s\n", f, what.c_str());
			};
		judge::Verdict v = judge::judge(*frames, block, *profile, options);
		std::printf("%s\n", v.line.c_str());
		for (const std::string &path : v.evidence)
			std::printf("evidence: %s\n", path.c_str());
		// A bad verdict and an input that cannot be read share the refused status; the printed
		// text tells them apart.
		return tool::finish("splash-judge", v.good ? tool::done : tool::refused);
	} catch (const std::exception &e) {
		std::fprintf(stderr, "splash-judge: %s\n", e.what());
		return tool::refused;
	}
}
