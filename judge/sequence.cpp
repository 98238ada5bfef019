// SPDX-License-Identifier: GPL-3.0-or-later
// The order a good run's frames come in, followed frame by frame over every reading.
#include "sequence.h"

#include <algorithm>

namespace judge
{

namespace
{

// Items are numbered in running order, so a larger item is further along, which skip, finish and
// diagnose rely on when they compare them. With 64 steps the fade in is 2 to 65, wait 66, readback
// 67, the fade out 68 to 131 and tail 132.
constexpr int pre = 0;  // before the program: text mode, the prompt, black
constexpr int lead = 1; // black before the fade in
// in_item(0) is lead and out_item(0) is readback, so subtracting them from an item gives back its
// step number: item 5 is fade in step 4.
constexpr int in_item(int k)
{
	return 1 + k;
}
constexpr int wait = in_item(FADE_STEPS) + 1; // the full picture until the key
constexpr int readback = wait + 1;            // the frame that ends with the read-back
constexpr int out_item(int j)
{
	return readback + j;
}
constexpr int tail = out_item(FADE_STEPS) + 1; // text mode after the fade out

bool is_in(int item)
{
	return item >= in_item(1) && item <= in_item(FADE_STEPS);
}
bool is_out(int item)
{
	return item >= out_item(1) && item <= out_item(FADE_STEPS);
}

// Leaves out parent and took: two readings that differ only in how they got here have the same
// future, so add keeps the first and the set of positions stays small.
bool same_place(const Sequence::Pos &a, const Sequence::Pos &b)
{
	return a.item == b.item && a.count == b.count && a.lags == b.lags && a.lost == b.lost &&
	       a.lost_here == b.lost_here && a.mark == b.mark;
}

void add(std::vector<Sequence::Pos> &ps, const Sequence::Pos &p)
{
	for (const Sequence::Pos &q : ps)
		if (same_place(p, q))
			return;
	ps.push_back(p);
}

std::string range(int lo, int hi)
{
	return lo == hi ? std::to_string(lo) : std::to_string(lo) + "-" + std::to_string(hi);
}

} // namespace

Sequence::Sequence(const FadeModel &model, const Profile &profile, long key_frame)
    : model_(model), profile_(profile), key_frame_(key_frame)
{
	// history_[f] holds the positions open after f frames, so this entry is the start, and a
	// parent in history_[f + 1] is an index into history_[f].
	history_.push_back({ Pos{} });
}

int Sequence::min_count(int item) const
{
	return item == lead ? 1 : 0;
}

bool Sequence::is_loop(int item) const
{
	return item == pre || item == lead || item == wait || item == tail;
}

bool Sequence::accepts(int item, const Look &look) const
{
	const bool shown =
	    look.picture_size && (look.kind == Kind::picture || look.kind == Kind::black);
	if (item == pre || item == tail)
		return look.kind == Kind::black || look.kind == Kind::other;
	if (item == lead)
		return look.kind == Kind::black;
	if (is_in(item))
		return shown && look.states[in_state(item - in_item(0))];
	if (item == wait || item == readback)
		return shown && look.states[in_state(FADE_STEPS)];
	// The last fade out step is black whatever the picture, so black in any geometry shows
	// it: on a VGA the switch to text mode comes in the blanking of that step's upload.
	if (item == out_item(FADE_STEPS) && look.kind == Kind::black)
		return true;
	return shown && look.states[out_state(item - out_item(0))];
}

// Adds the positions reachable without taking a frame. The list grows while it is walked, so one
// call can pass through several loops: pre gives way to lead at once, but lead lets fade in step 1
// follow only after one black frame.
std::vector<Sequence::Pos> Sequence::closure(std::vector<Pos> ps) const
{
	for (std::size_t i = 0; i < ps.size(); i++) {
		if (is_loop(ps[i].item) && ps[i].item != tail &&
		    ps[i].count >= min_count(ps[i].item)) {
			// A copy, because add may reallocate ps and leave a reference dangling.
			Pos q = ps[i];
			q.item++;
			q.count = 0;
			add(ps, q);
		}
	}
	return ps;
}

// A lead that has its black frame is refused: closure has already put fade in step 1 beside it,
// and losing another black frame would only spend the allowance.
bool Sequence::skip(const Pos &p, Pos &q) const
{
	// Only the start of mode 13h: the fade in. The end has its own rule, for black steps.
	if (p.lost_here >= profile_.mode_change_loss || p.item == pre ||
	    p.item > in_item(FADE_STEPS) || (is_loop(p.item) && p.count >= min_count(p.item)))
		return false;
	q = p;
	if (is_loop(p.item)) {
		q.count++;
	} else {
		if (p.item == in_item(FADE_STEPS))
			q.mark = frame_ - 1;
		q.item++;
	}
	q.lost++;
	q.lost_here++;
	return true;
}

// Moves the open positions over one frame: closure first, then the allowances, then acceptance.
// What is left in next are the readings that still explain the frames so far. After a failure,
// later calls change nothing and return false.
bool Sequence::feed(const Look &look, bool mode_change)
{
	if (!failure_.empty())
		return false;
	if (look.bits != std::array<int, 3>{ 8, 8, 8 })
		low_precision_ = true;

	const std::vector<Pos> &prev = history_.back();
	std::vector<Pos> start;
	for (std::size_t i = 0; i < prev.size(); i++) {
		Pos p = prev[i];
		// Set before closure and skip copy the position, so whatever is derived from it still
		// points to its entry for the previous frame.
		p.parent = static_cast<int>(i);
		start.push_back(p);
	}
	std::vector<Pos> cur = closure(start);

	// A recorder that restarts after a mode change may lose, or show garbled, the first
	// frames it would show: up to the profile's bound after each change.
	if (mode_change) {
		since_change_ = 0;
		// Only lost_here starts anew; lost keeps the run's total. Clearing it can make positions
		// equal, so they go through add again.
		std::vector<Pos> reset;
		for (Pos p : cur) {
			p.lost_here = 0;
			add(reset, p);
		}
		cur = reset;
		std::vector<Pos> frontier = cur;
		// Round r adds the positions with r + 1 frames lost. Closure is needed after each round:
		// losing lead's one black frame opens fade in step 1, which the next round may lose too.
		for (int r = 0; r < profile_.mode_change_loss; r++) {
			std::vector<Pos> skipped;
			for (const Pos &p : frontier) {
				Pos q;
				if (skip(p, q))
					add(skipped, q);
			}
			frontier = closure(skipped);
			for (const Pos &p : frontier)
				add(cur, p);
		}
	} else {
		since_change_++;
	}
	// The switch to text mode comes during the last fade out step's frame: a recorder may
	// show text (or lose the frames) in place of the last steps, which look black anyway.
	if (look.kind == Kind::other || (look.kind == Kind::black && !look.picture_size)) {
		std::vector<Pos> cut;
		for (const Pos &p : cur) {
			// With steps 62 to 64 still to come, j is 62 and left is 3, so the jump needs a bound
			// of at least 3 even with nothing lost since the change. The position then stands at
			// tail, which takes this very frame in the loop below.
			int j = p.item - out_item(0);
			int left = FADE_STEPS - j + 1;
			if (is_out(p.item) && j > model_.top() &&
			    p.lost_here + left <= profile_.mode_change_loss) {
				Pos q = p;
				q.item = tail;
				q.lost += left;
				q.lost_here += left;
				cut.push_back(q);
			}
		}
		for (const Pos &q : cut)
			add(cur, q);
	}

	std::vector<Pos> next;
	// The ways on are not exclusive: a frame that fits both a step and the one before it can leave
	// both readings open, and later frames decide.
	for (const Pos &p : cur) {
		if (accepts(p.item, look)) {
			Pos q = p;
			q.took = p.item;
			if (is_loop(p.item)) {
				// Capped at the minimum, so a long run in a loop keeps merging into one position
				// instead of making a new count with each frame.
				q.count = std::min(p.count + 1, min_count(p.item));
			} else {
				q.item++;
				if (p.item == in_item(FADE_STEPS))
					q.mark = frame_;
			}
			bool ok = true;
			// Checked one frame late, as a read-back frame looks like any other full picture. With
			// the last fade in step at frame 100, the key at 90 and no latency, lo is 101: the
			// read-back must be frame 101 and step 1 frame 102.
			if (p.item == out_item(1) && key_frame_ >= 0) {
				long shown_readback = frame_ - 1;
				long lo = std::max(key_frame_, p.mark + 1);
				ok = shown_readback >= lo &&
				     shown_readback <= lo + profile_.key_latency;
			}
			if (ok)
				add(next, q);
		}
		// A garbled frame in the place of one it lost.
		Pos g;
		if (look.kind == Kind::other && look.picture_size &&
		    since_change_ < profile_.mode_change_loss && skip(p, g)) {
			g.took = p.item;
			add(next, g);
		}
		// The previous step shown once more in place of this one, which is lost.
		bool step = (is_in(p.item) && p.item > in_item(1)) ||
		            (is_out(p.item) && p.item > out_item(1));
		if (step && p.lags < profile_.lagged_steps && accepts(p.item - 1, look)) {
			Pos q = p;
			q.took = p.item;
			q.item++;
			q.lags++;
			if (p.item == in_item(FADE_STEPS))
				q.mark = frame_;
			add(next, q);
		}
	}
	kinds_.push_back(look.kind);
	if (next.empty()) {
		failure_ = diagnose(cur, look);
		failed_frame_ = frame_;
		return false;
	}
	history_.push_back(next);
	frame_++;
	return true;
}

// Taking the last fade out step already moves a position to tail, so a recording may end there
// without a text mode frame. Among finished readings the one with the fewest allowances wins, the
// first on a tie.
bool Sequence::finish()
{
	if (!failure_.empty())
		return false;
	const std::vector<Pos> &last = history_.back();
	int best = -1;
	for (std::size_t i = 0; i < last.size(); i++) {
		const Pos &p = last[i];
		bool done = p.item == tail;
		if (done && (best < 0 || p.lags + p.lost < last[best].lags + last[best].lost))
			best = static_cast<int>(i);
	}
	if (best >= 0) {
		end_pos_ = best;
		return true;
	}
	const std::vector<Pos> reach = closure(last);
	const Pos *far = nullptr;
	for (const Pos &p : reach)
		if (!far || p.item > far->item)
			far = &p;
	failed_frame_ = frame_ > 0 ? frame_ - 1 : 0;
	failure_ = frame_ == 0 ? "no frames" : "the recording ends before " + expected(*far);
	return false;
}

std::string Sequence::expected(const Pos &p) const
{
	if (p.item == pre || p.item == lead)
		return "the fade in";
	if (is_in(p.item))
		return "fade in step " + std::to_string(p.item - in_item(0));
	if (p.item == wait || p.item == readback)
		return "the fade out";
	if (is_out(p.item))
		return "fade out step " + std::to_string(p.item - out_item(0));
	return "text mode";
}

// Explains the frame from the furthest position alone, trying specific causes before general ones.
// cur has at least one entry, as feed stores no empty set in history_.
std::string Sequence::diagnose(const std::vector<Pos> &cur, const Look &look) const
{
	const Pos *far = &cur[0];
	for (const Pos &p : cur)
		if (p.item > far->item)
			far = &p;
	const Pos &p = *far;
	const std::string what = describe(look);
	const std::string want = " (expected " + expected(p) + ")";

	if (look.kind == Kind::torn || look.kind == Kind::foreign || look.kind == Kind::other)
		return what + want;
	if (!look.picture_size)
		return "a black frame of another size than the picture" + want;

	const StateSet &s = look.states;
	auto lowest_in = [&](int from, int to) {
		for (int k = from; k <= to; k++)
			if (s[in_state(k)])
				return k;
		return -1;
	};
	auto lowest_out = [&](int from, int to) {
		for (int j = from; j <= to; j++)
			if (s[out_state(j)])
				return j;
		return -1;
	};

	// Still being here means no black frame was taken or written off as lost for lead, since
	// closure would then have put step 1 in reach.
	if (p.item == pre || p.item == lead) {
		int k = lowest_in(1, FADE_STEPS);
		if (k == 1)
			return "fade in step 1 with no black frame before it";
		if (k > 1)
			return "fade in began at step " + std::to_string(k) + " (step" +
			       (k > 2 ? "s " : " ") + range(1, k - 1) + " skipped): " + what;
		return what + " before the fade in";
	}
	if (is_in(p.item)) {
		int k = p.item - in_item(0);
		if (s[in_state(k - 1)])
			return "fade in step " + std::to_string(k - 1) + " shown twice";
		int later = lowest_in(k + 1, FADE_STEPS);
		if (later > 0)
			return "fade in step" + std::string(later > k + 1 ? "s " : " ") +
			       range(k, later - 1) + " skipped: " + what;
		int earlier = lowest_in(0, k - 2);
		if (earlier >= 0)
			return "the fade in went back from step " + std::to_string(k - 1) + " to " +
			       what;
		return what + " during the fade in" + want;
	}
	const bool at_out1 = p.item == wait || p.item == readback || p.item == out_item(1);
	if (at_out1 && s[out_state(1)] && key_frame_ >= 0) {
		// The same bounds as in feed, moved on by the read-back frame: with lo at 101 and a
		// latency of 2, step 1 belongs in frames 102-104.
		long lo = std::max(key_frame_, p.mark + 1);
		return "fade out step 1 at frame " + std::to_string(frame_) +
		       "; with the key at frame " + std::to_string(key_frame_) +
		       " and fade in step " + std::to_string(FADE_STEPS) + " at frame " +
		       std::to_string(p.mark) + " it belongs " +
		       (profile_.key_latency
		            ? "in frames " + range(lo + 1, lo + 1 + profile_.key_latency)
		            : "at frame " + std::to_string(lo + 1)) +
		       ", after one read-back frame";
	}
	if (p.item == wait || p.item == readback) {
		int j = lowest_out(2, FADE_STEPS);
		if (j > 0)
			return "fade out step" + std::string(j > 2 ? "s " : " ") + range(1, j - 1) +
			       " skipped: " + what;
		return "the full picture went to " + what + want;
	}
	if (is_out(p.item)) {
		int j = p.item - out_item(0);
		if (s[out_state(j - 1)])
			return "fade out step " + std::to_string(j - 1) + " shown twice";
		int later = lowest_out(j + 1, FADE_STEPS);
		if (later > 0)
			return "fade out step" + std::string(later > j + 1 ? "s " : " ") +
			       range(j, later - 1) + " skipped: " + what;
		return "the fade out went back from step " + std::to_string(j - 1) + " to " + what;
	}
	return "the picture again after the fade out: " + what;
}

// Needs a finish() that returned true, which sets end_pos_. The parents are followed back from
// there to learn which item took each frame, and the frames are then counted forward.
std::string Sequence::summary() const
{
	std::vector<int> took(frame_);
	int at = end_pos_;
	for (long f = frame_; f > 0; f--) {
		const Pos &p = history_[f][at];
		took[f - 1] = p.took;
		at = p.parent;
	}
	const Pos &end = history_.back()[end_pos_];
	long other_before = 0, black_before = 0, in = 0, full = 0, out = 0, black_after = 0,
	     other_after = 0;
	for (long f = 0; f < frame_; f++) {
		// Steps past model_.top() are counted with their neighbours: if it is 60, fade in steps 61
		// to 64 go to full, and fade out steps 61 to 64 to black or other.
		int t = took[f];
		if (t == pre || t == lead)
			(kinds_[f] == Kind::other ? other_before : black_before)++;
		else if (is_in(t) && t - in_item(0) <= model_.top())
			in++;
		else if (is_in(t) || t == wait || t == readback)
			full++;
		else if (is_out(t) && t - out_item(0) <= model_.top())
			out++;
		else
			(kinds_[f] == Kind::other ? other_after : black_after)++;
	}
	std::string s = std::to_string(frame_) + " frames: other " + std::to_string(other_before) +
	                ", black " + std::to_string(black_before);
	s += model_.top() > 0
	         ? ", fade in " + range(1, model_.top()) + " (" + std::to_string(in) + " frames)"
	         : ", fade in none told apart";
	s += ", full " + std::to_string(full);
	s += model_.top() > 0
	         ? ", fade out " + range(1, model_.top()) + " (" + std::to_string(out) + " frames)"
	         : ", fade out none told apart";
	s += ", black " + std::to_string(black_after) + ", other " + std::to_string(other_after);
	if (end.lags)
		s += "; allowed: " + std::to_string(end.lags) + " step(s) shown late";
	if (end.lost)
		s += std::string(end.lags ? ", " : "; allowed: ") + std::to_string(end.lost) +
		     " frame(s) lost or garbled at a mode change";
	if (low_precision_)
		s += "; some frames below 8 bits a component, steps they cannot tell apart merged";
	return s;
}

} // namespace judge
