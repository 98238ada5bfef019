// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a run's frames one by one, follows them through the sequence, gives the verdict.
#include "judge.h"

#include "classify.h"
#include "evidence.h"
#include "fade_model.h"
#include "sequence.h"

#include "atomic_file.h"

#include <cstdio>
#include <deque>
#include <filesystem>

namespace judge
{

namespace
{

// Runs each frame through the classifier and then the sequence, which accepts or rejects it.
// Meanwhile a short sliding window of frames is held, so that a rejection can be documented with
// what came before and after. After the first rejection the sequence is fed no more, and reading
// goes on only for the window or for a caller that wants each frame described.
constexpr int neighbours = 2; // frames either side of the offending one kept as evidence

std::vector<std::string> write_evidence(const std::string &dir, const std::deque<Frame> &kept,
                                        long first, const std::string &line)
{
	std::error_code ec;
	std::filesystem::create_directories(dir, ec);
	if (ec)
		throw InputError(dir + ": " + ec.message());
	std::vector<std::string> written;
	for (std::size_t i = 0; i < kept.size(); i++) {
		char name[32];
		// Numbered by position in the run: the first kept frame has index first, and the rest
		// follow without gaps.
		std::snprintf(name, sizeof name, "frame-%06ld.png", first + static_cast<long>(i));
		std::string path = (std::filesystem::path(dir) / name).string();
		write_frame_png(path, kept[i]);
		written.push_back(path);
	}
	std::string path = (std::filesystem::path(dir) / "verdict.txt").string();
	std::string text = line + "\n";
	write_file_atomically(path, std::vector<std::uint8_t>(text.begin(), text.end()));
	written.push_back(path);
	return written;
}

} // namespace

Verdict judge(FrameSource &frames, const picture::Block &block, const Profile &profile,
              const Options &options)
{
	FadeModel model(block);
	Classifier classifier(model);
	Sequence sequence(model, profile, options.key_frame);

	std::deque<Frame> kept; // the offending frame and its neighbours
	long index = 0, first_kept = 0, failed = -1;
	Frame frame;
	// No frame has these values, so the first one counts as a change.
	int last_w = -1, last_h = -1, last_source = -1;
	while (frames.next(frame)) {
		bool change =
		    frame.width != last_w || frame.height != last_h || frame.source != last_source;
		last_w = frame.width;
		last_h = frame.height;
		last_source = frame.source;
		if (failed < 0 || options.on_frame) {
			Look look = classifier.classify(frame);
			if (options.on_frame)
				options.on_frame(index, std::to_string(frame.width) + "x" +
				                            std::to_string(frame.height) + " " +
				                            describe(look));
			if (failed < 0 && !sequence.feed(look, change))
				failed = index;
		}
		if (failed < 0 || index <= failed + neighbours) {
			kept.push_back(frame);
			// Up to the failure the window holds at most three frames; after it nothing is
			// dropped. A failure at frame 10 leaves 8, 9 and 10, then 11 and 12 are added and
			// first_kept stays 8.
			if ((failed < 0 || failed == index) && kept.size() > neighbours + 1) {
				kept.pop_front();
				first_kept++;
			}
		} else if (!options.on_frame) {
			break;
		}
		index++;
	}
	bool good = failed < 0;
	// A run whose frames were all accepted can still fail here, for ending too early for example;
	// the window then holds its last frames.
	if (good)
		good = sequence.finish();

	Verdict v;
	v.good = good;
	if (good) {
		v.line = "good: " + sequence.summary();
		return v;
	}
	v.frame = sequence.failed_frame();
	v.line = "bad: frame " + std::to_string(v.frame) + ": " + sequence.failure();
	if (!options.evidence_dir.empty() && !kept.empty())
		v.evidence = write_evidence(options.evidence_dir, kept, first_kept, v.line);
	return v;
}

} // namespace judge
