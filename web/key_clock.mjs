// SPDX-License-Identifier: GPL-3.0-or-later
// Every key event the page gives the emulator, stamped on one clock that never goes back and
// that stands still while the emulator is paused. The emulator waits frameTime + (next stamp
// - this stamp) of its own running time before it plays the next event, on an unsigned
// number: a stamp below the one before wraps to centuries, and every key after it stays
// queued for good; a stamp that counts a pause (the picture at rest, a hidden tab) holds the
// next key back for as long as the pause lasted. So the clock counts only the emulator's
// running time, and a tap's release, stamped ahead of time, moves the clock on with it, so
// that a key sent meanwhile takes that stamp, not an earlier one.

// How long a tap holds its key down: about a frame, so that DOS sees a press and a release.
const TAP_HOLD_MS = 16;

// The emulator's running time in ms: a wall clock (now, which only goes forward) less every
// pause. Pausing or resuming twice in a row changes nothing.
export class RunningClock {
	constructor(now = () => performance.now()) {
		this.wall = now;
		this.origin = now();
		this.pausedAt = null;
	}

	now() {
		return (this.pausedAt ?? this.wall()) - this.origin;
	}

	pause() {
		if (this.pausedAt === null)
			this.pausedAt = this.wall();
	}

	resume() {
		if (this.pausedAt !== null) {
			this.origin += this.wall() - this.pausedAt;
			this.pausedAt = null;
		}
	}
}

export class KeyClock {
	// ci: what takes the events, as the emulator's command interface's addKey(key, pressed,
	// ms) does; now: a clock in ms that only goes forward and stands still while the emulator
	// is paused (a RunningClock's).
	constructor(ci, now = () => performance.now()) {
		this.ci = ci;
		this.now = now;
		this.origin = now();
		this.last = 0;
	}

	// Whole ms: the emulator takes its stamps as integers.
	stamp() {
		this.last = Math.max(this.last, Math.floor(this.now() - this.origin));
		return this.last;
	}

	send(key, pressed) {
		this.ci.addKey(key, pressed, this.stamp());
	}

	tap(key) {
		const at = this.stamp();
		this.ci.addKey(key, true, at);
		this.last = at + TAP_HOLD_MS;
		this.ci.addKey(key, false, this.last);
	}
}
