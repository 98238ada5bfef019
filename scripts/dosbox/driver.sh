# SPDX-License-Identifier: GPL-3.0-or-later
# Runs SPLASH.EXE in DOSBox, watches it through screenshots of DOSBox's window and
# records it with DOSBox's video capture.
# Sourced by scripts/dosbox/window.sh and the DOSBox tests; needs bash 5 for EPOCHREALTIME.

DRV_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The build's facts from the C++ headers: SPLASH_FACTS_DIR, else the default build's.
source "${SPLASH_FACTS_DIR:-$DRV_DIR/../../build/facts}/splash_facts.sh" || return 1
DRV_SCREEN=${SPLASH_SCREEN_WIDTH}x$SPLASH_SCREEN_HEIGHT # mode 13h, as a screenshot's size
DRV_PIDS=()
DRV_WIN=

drv_now_ms() { echo $(( ${EPOCHREALTIME/./} / 1000 )); }

# Ends what we started, by id, newest first; SIGKILL whatever ignores SIGTERM.
drv_cleanup() {
	local i p
	for (( i=${#DRV_PIDS[@]}-1; i>=0; i-- )); do
		p=${DRV_PIDS[i]}
		kill "$p" 2>/dev/null || continue
		for _ in {1..40}; do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
		kill -9 "$p" 2>/dev/null
		wait "$p" 2>/dev/null
	done
	DRV_PIDS=()
}

# A private Xvfb. The server picks a free display number itself (-displayfd,
# which also holds its socket in the abstract namespace, so no client reaches
# another sandbox's server) and writes it once it accepts connections.
# -noreset: without it the server resets whenever its last client leaves and
# drops a client that connected in that moment; SDL opens, closes and at once
# reopens the display, so DOSBox lost its window. Sets DISPLAY.
drv_start_xvfb() {
	local work=$1 pid
	rm -f "$work/display"
	Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 800x600x24 \
		3>"$work/display" >"$work/xvfb.log" 2>&1 </dev/null &
	pid=$!
	DRV_PIDS+=("$pid")
	for _ in {1..400}; do
		if grep -qx '[0-9][0-9]*' "$work/display" 2>/dev/null; then
			export DISPLAY=:$(cat "$work/display")
			return 0
		fi
		kill -0 "$pid" 2>/dev/null || break
		sleep 0.025
	done
	echo "Xvfb did not start: $(tail -n 1 "$work/xvfb.log")" >&2
	return 1
}

# The DOS drive: SPLASH.EXE; KEYWAIT.COM, which empties the keyboard buffer and
# waits for a key; HANG.COM (sti; hlt; jmp hlt), which keeps the screen as it is.
drv_make_drive() {
	local drive=$1 exe=$2
	mkdir -p "$drive"
	rm -f "$drive/RC.TXT"
	cp "$exe" "$drive/SPLASH.EXE"
	printf '\xb8\x00\x0c\xcd\x21\x31\xc0\xcd\x16\xb8\x00\x4c\xcd\x21' >"$drive/KEYWAIT.COM"
	printf '\xfb\xf4\xeb\xfd' >"$drive/HANG.COM"
}

# The run's settings (the project's template with its machine, cycles and folder
# for captures, the template's own where empty, from settings.mjs) and C:\RUN.BAT,
# which runs FIRST (if any), then SPLASH, writes its return code to C:\RC.TXT
# (drv_said rc reads it), then runs FINALLY (HANG.COM or exit). The batch sits on C:
# as autoexec has little room.
#   drv_make_conf CONF DRIVE MACHINE CYCLES ARGS FINALLY [FIRST [CAPTURES]]
drv_make_conf() {
	local conf=$1 drive=$2 machine=$3 cycles=$4 args=$5 finally=$6 first=${7:-} captures=${8:-}
	printf '@echo off\nmount c "%s" >NUL\nc:\nRUN.BAT\n' "$drive" >"$conf.autoexec"
	node "$DRV_DIR/settings.mjs" conf ${machine:+--set "dosbox.machine=$machine"} \
		${cycles:+--set "cpu.cycles=$cycles"} ${captures:+--set "dosbox.captures=$captures"} \
		--autoexec "$conf.autoexec" >"$conf" || return 1
	{
		printf '@echo off\r\n%sSPLASH.EXE%s\r\n' "${first:+$first$'\r\n'}" "${args:+ $args}"
		drv_errorlevel rc '>RC.TXT'
		printf '%s\r\n' "$finally"
	} >"$drive/RUN.BAT"
}

# Batch lines that report the last program's return code as TAG=N, CR LF each, and the
# code they wrote to FILE read back (fails when there is none):
#   drv_errorlevel TAG [REDIRECT]    drv_said TAG FILE
drv_errorlevel() { node "$DRV_DIR/settings.mjs" errorlevel "$@"; }
drv_said() { node "$DRV_DIR/settings.mjs" said "$@"; }

# Starts DOSBox with CONF, HOME kept private so nothing of the
# user's DOSBox setup is read or written. SDL may only use X11: left to itself
# it falls back to a text-mode driver when the display fails it.
drv_start_dosbox() {
	local work=$1 conf=$2
	mkdir -p "$work/home"
	HOME=$work/home SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
		dosbox -conf "$conf" >"$work/dosbox.log" 2>&1 </dev/null &
	DRV_PIDS+=($!)
}

# DOSBox's own words on why it stopped, for a failure message.
drv_dosbox_error() {
	local e
	e=$(grep -a -m 1 -E 'Exit to error|[Ee]rror|Couldn' "$1/dosbox.log" 2>/dev/null)
	[ -n "$e" ] || e=$(grep -a -v '^[[:space:]]*$' "$1/dosbox.log" 2>/dev/null | tail -n 1)
	echo "${e:-dosbox.log is empty}"
}

# Waits for DOSBox's window on our display; sets DRV_WIN. Gives up at once
# when DOSBox (the newest process started) has ended.
drv_find_window() {
	local deadline=$(( $(drv_now_ms) + ${1:-15000} )) pid=${DRV_PIDS[-1]}
	until DRV_WIN=$(xdotool search --limit 1 --class dosbox 2>/dev/null) && [ -n "$DRV_WIN" ]; do
		kill -0 "$pid" 2>/dev/null || return 1
		(( $(drv_now_ms) < deadline )) || return 1
		sleep 0.05
	done
}

# One screenshot of DOSBox's window as raw RGB.
drv_shot() { timeout 5 import -window "$DRV_WIN" -depth 8 "rgb:$1" 2>/dev/null; }

# The window's size from a screenshot's: mode 13h as it is or doubled, or text mode.
drv_size() {
	local bytes g w h
	bytes=$(stat -c %s "$1" 2>/dev/null) || { echo other; return; }
	for g in "$DRV_SCREEN" \
		"$((2 * SPLASH_SCREEN_WIDTH))x$((2 * SPLASH_SCREEN_HEIGHT))" 720x400; do
		w=${g%x*} h=${g#*x}
		(( bytes == w * h * 3 )) && { echo "$g"; return; }
	done
	echo other
}

drv_is_black() { cmp -s -n "$(stat -c %s "$1")" "$1" /dev/zero; }

# The picture as DOSBox shows it, raw RGB: each pixel's palette entry with its
# 6-bit components widened to 8 bits as the DAC does. With machine=vgaonly DOSBox
# draws 13h doubled, at 16 bits a pixel (5-6-5), so there the low bits are dropped.
drv_expected_rgb() {
	local block=$1 out=$2 machine=$3
	[ "$(stat -c %s "$block")" -eq "$SPLASH_PICTURE_BLOCK_BYTES" ] || { echo "$block is not a picture block" >&2; return 1; }
	od -An -v -tu1 -w1 "$block" | awk -v vgaonly=$([ "$machine" = vgaonly ] && echo 1 || echo 0) \
		-v w="$SPLASH_SCREEN_WIDTH" -v h="$SPLASH_SCREEN_HEIGHT" \
		-v at="$SPLASH_PICTURE_PALETTE_OFFSET" -v to8="${SPLASH_DAC_TO_8BIT[*]}" '
		function drop(v, bits) { return vgaonly ? v - v % 2 ^ (8 - bits) : v }
		BEGIN { split(to8, wide, " ") }
		NR <= at { p[NR] = $1; next }
		{ k = NR - at - 1; c[k] = drop(wide[$1 + 1], k % 3 == 1 ? 6 : 5) }
		END { print "P3\n" w " " h "\n255"; for (i = 1; i <= w * h; i++) { k = p[i] * 3; print c[k], c[k+1], c[k+2] } }' |
		if [ "$machine" = vgaonly ]; then convert ppm:- -sample 200% -depth 8 "rgb:$out"; else convert ppm:- -depth 8 "rgb:$out"; fi
}

# xdotool grumbles about Xvfb's focus on stderr; the key still arrives.
drv_key() { xdotool key --window "$DRV_WIN" "$1" 2>/dev/null; }

drv_rgb_to_png() { convert -size "$2" -depth 8 "rgb:$1" "$3"; }

# DOSBox's video capture (ZMBV in AVI, into the config's captures folder) is
# toggled by its Ctrl+Alt+F5 binding. It writes one file for each video mode,
# named after the program running when the mode began, and completes a file
# (header and index) only when the mode changes or the capture is stopped.
drv_capture_toggle() { drv_key ctrl+alt+F5; }

# Capture files, oldest first: each is closed before the next one opens.
drv_captures() { ls -1tr "$1"/*.avi 2>/dev/null; }

# Starts the capture and sees it running: a file that is not finished. A press
# that DOSBox missed is sent again (saying so); should a late one have stopped
# a capture just begun, its finished file shows it and the next press restarts.
drv_start_capture() {
	local dir=$1 try n f
	for try in 1 2 3 4 5; do
		n=$(drv_captures "$dir" | wc -l)
		(( try == 1 )) || echo "DOSBox's capture is not running after Ctrl+Alt+F5: pressing it again" >&2
		drv_capture_toggle
		if drv_wait_captures "$dir" $(( n + 1 )) 3000; then
			sleep 0.2
			f=$(drv_captures "$dir" | tail -n 1)
			grep -q -a idx1 "$f" || return 0
		fi
	done
	return 1
}

# Waits until the capture folder holds at least N files.
drv_wait_captures() {
	local dir=$1 n=$2 deadline=$(( $(drv_now_ms) + ${3:-10000} ))
	until (( $(drv_captures "$dir" | wc -l) >= n )); do
		(( $(drv_now_ms) < deadline )) || return 1
		sleep 0.02
	done
}

# Waits until the newest capture file has its index: DOSBox has finished it.
drv_wait_capture_closed() {
	local dir=$1 deadline=$(( $(drv_now_ms) + ${2:-10000} )) f
	f=$(drv_captures "$dir" | tail -n 1)
	until [ -n "$f" ] && grep -q -a idx1 "$f"; do
		(( $(drv_now_ms) < deadline )) || return 1
		sleep 0.05
	done
}

# DOSBox's key bindings for a run, in its mapper file format (SDL key numbers;
# mod1 Ctrl, mod2 Alt): the keys the runs press, Ctrl+Alt+F5 for the capture,
# and optionally one more binding of the capture to the key the run waits on,
# so that one press both reaches DOS and starts the capture in the same
# emulator tick. Adds the file to CONF.
#   drv_make_mapper CONF FILE [KEY]   KEY: space, F1 or ctrl+c
drv_make_mapper() {
	local conf=$1 file=$2 key=${3:-} also=
	case $key in
		space) also=' "key 32"' ;;
		F1) also=' "key 282"' ;;
		ctrl+c) also=' "key 99 mod1"' ;;
		'') ;;
		*) echo "drv_make_mapper: no binding for $key" >&2; return 1 ;;
	esac
	cat >"$file" <<-MAP
		mod_1 "key 306" "key 305"
		mod_2 "key 308" "key 307"
		key_lctrl "key 306"
		key_lalt "key 308"
		key_enter "key 13"
		key_space "key 32"
		key_f1 "key 282"
		key_c "key 99" "key 99 mod1"
		hand_video "key 286 mod1 mod2"$also
	MAP
	sed -i "1i [sdl]\\nmapperfile=$file" "$conf"
}

# Frames in a finished capture file, from its AVI main header.
drv_capture_frames() { od -An -tu4 -j48 -N4 "$1" | tr -d ' '; }
