#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One run of SPLASH.EXE in DOSBox, recorded by DOSBox's own video capture and
# judged frame by frame; screenshots only time the key and check the end state.
#   splash_case.sh EXE PROBE BLOCK JUDGE WORK MACHINE CYCLES WHEN KEY [ARGS]
# PROBE is PROBE.COM, run right after SPLASH.EXE: mode, blank screen, cursor.
# WHEN is "held" (KEY once the picture has stayed up a while) or "early" (KEY
# while the fade in runs). A failing run keeps WORK: captures, logs, shots.
set -uo pipefail

exe=$1 probe=$2 block=$3 judge=$4 work=$5 machine=$6 cycles=$7 when=$8 key=$9 args=${10:-}
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/dosbox/driver.sh"

name="$machine, cycles=$cycles, $when $key, args '$args'"
hold_ms=1200
capture=$work/capture
shots=$work/shots
rm -rf "$work"
mkdir -p "$work"
trap drv_cleanup EXIT
trap 'exit 1' TERM INT

fail() {
	echo "FAIL ($name): $*"
	drv_cleanup
	local f
	for f in "$shots"/*.rgb; do
		[ -e "$f" ] && [ "$(drv_size "$f")" != other ] && drv_rgb_to_png "$f" "$(drv_size "$f")" "${f%.rgb}.png"
	done
	echo "kept: $work (capture/*.avi, evidence/, shots/*.png, dosbox.log, xvfb.log, c/RUN.BAT)"
	exit 1
}

# Xvfb and DOSBox up to DOSBox's window; on failure sets why, in DOSBox's words.
start() {
	rm -rf "$work/c" "$capture" "$shots" "$work/home"
	mkdir -p "$capture" "$shots"
	drv_make_drive "$work/c" "$exe"
	cp "$probe" "$work/c/PROBE.COM"
	drv_make_conf "$work/dosbox.conf" "$work/c" "$machine" "$cycles" "$args" \
		"$probe_bat"$'\r\n'"KEYWAIT.COM"$'\r\n'"echo $(printf '\xdb%.0s' {1..40})"$'\r\n'"HANG.COM" \
		"echo ready>READY.TXT"$'\r\n'"KEYWAIT.COM" "$capture"
	drv_make_mapper "$work/dosbox.conf" "$work/mapper.txt" "$([ "$when" = held ] && echo "$key")" || exit 2
	drv_start_xvfb "$work" 2>"$work/start.err" || { why=$(cat "$work/start.err"); return 1; }
	drv_start_dosbox "$work" "$work/dosbox.conf"
	drv_find_window && return 0
	why="DOSBox did not open a window: $(drv_dosbox_error "$work")"
	return 1
}

# PROBE.COM's return code, bits set when wrong, to C:\PROBE.TXT.
probe_bat="PROBE.COM"$'\r\n'$(drv_errorlevel probe '>PROBE.TXT' | sed -z 's/\r\n$//')

expected=$work/expected.rgb
drv_expected_rgb "$block" "$expected" "$machine" || fail "cannot read the picture block $block"
# Only a start that never reached a window is tried again, once, and says so.
why=
if ! start; then
	echo "$why; starting it once more (first attempt kept in $work/attempt1)"
	drv_cleanup
	mkdir -p "$work/attempt1"
	mv "$work"/dosbox.log "$work"/xvfb.log "$work/attempt1/" 2>/dev/null
	start || fail "$why"
fi

# Capture from the DOS prompt on, so the run's first frames are in it: the
# batch says when its shell runs (DOSBox takes keys from then on) and waits in
# KEYWAIT.COM until the capture has begun.
ready=$(( $(drv_now_ms) + 15000 ))
until [ -e "$work/c/READY.TXT" ]; do
	(( $(drv_now_ms) < ready )) || fail "DOSBox's shell never ran the batch: $(drv_dosbox_error "$work")"
	sleep 0.02
done
drv_start_capture "$capture" || fail "DOSBox's video capture did not start: $(drv_dosbox_error "$work")"
drv_key Return

# The key goes when WHEN says: early, a moment after mode 13h opened its own
# capture file; held, once a shot shows the exact picture and it has stayed.
# A held key is bound to the capture too: the capture is stopped first (only
# frames of the still picture go unrecorded) and the key starts it again, so
# the new file's first frame is the first frame after the key.
deadline=$(( $(drv_now_ms) + 20000 ))
n=0 key_at=0 hold_until=0 key_frame=()
until [ -e "$work/c/RC.TXT" ]; do
	(( $(drv_now_ms) < deadline )) ||
		fail "timed out $( (( key_at )) && echo "waiting for the program to end after the key" || echo "before the key: the exact picture never showed (shots/)")"
	if (( key_at )); then
		sleep 0.05
	elif [ "$when" = early ]; then
		if drv_wait_captures "$capture" 2 50; then
			sleep 0.25
			drv_key "$key"
			key_at=1
		fi
	elif (( hold_until )); then
		if (( $(drv_now_ms) >= hold_until )); then
			drv_capture_toggle
			drv_wait_capture_closed "$capture" || fail "the capture did not stop before the key: $(drv_dosbox_error "$work")"
			mapfile -t before < <(drv_captures "$capture")
			drv_key "$key"
			key_at=1
			drv_wait_captures "$capture" $(( ${#before[@]} + 1 )) || fail "the key did not start the capture again"
			frames=0
			for f in "${before[@]}"; do frames=$(( frames + $(drv_capture_frames "$f") )); done
			key_frame=(--key-frame "$frames")
		fi
		sleep 0.02
	else
		n=$((n + 1))
		f=$shots/$(printf %04d $n).rgb
		drv_shot "$f" || continue
		cmp -s "$f" "$expected" && hold_until=$(( $(drv_now_ms) + hold_ms ))
	fi
done
(( key_at )) || fail "the program ended before any key"

# Right after the end the screen goes blank in 80x25 text (DOSBox may first
# show a frame or two of the mode switch) and stays so: no cursor blinking.
# Text is 9 dots a character on vgaonly (720x400), 8 on svga_s3 (640x400); a
# black 640x400 shot on vgaonly is still the doubled 13h.
[ "$machine" = vgaonly ] && width=720 || width=640
settle=$(( $(drv_now_ms) + 5000 ))
until drv_shot "$shots/end0.rgb" && [ "$(drv_size "$shots/end0.rgb")" = "${width}x400" ] && drv_is_black "$shots/end0.rgb"; do
	(( $(drv_now_ms) < settle )) || fail "the screen did not go blank in ${width}x400 text mode after the end (shots/end0)"
	sleep 0.02
done
for i in {1..6}; do
	sleep 0.1
	f=$shots/end$i.rgb
	drv_shot "$f" || fail "no screenshot after the end"
	[ "$(drv_size "$f")" = "${width}x400" ] || fail "after the end the window changed to $(drv_size "$f") (shots/end$i)"
	drv_is_black "$f" || fail "the screen after the end is not blank: a cursor or characters (shots/end$i)"
done
rc=$(drv_said rc "$work/c/RC.TXT")
[ "$rc" = 0 ] || fail "return code: ${rc:-none said}"
probe_at=$(( $(drv_now_ms) + 5000 ))
until [ -e "$work/c/PROBE.TXT" ]; do
	(( $(drv_now_ms) < probe_at )) || fail "PROBE.COM did not report"
	sleep 0.02
done
p=$(drv_said probe "$work/c/PROBE.TXT") || fail "PROBE.COM's report says no return code"
(( p == 0 )) || fail "PROBE.COM after the end:$( ((p & 1)) && echo " not mode 03h;")$( ((p & 2)) && echo " text screen not blank;")$( ((p & 4)) && echo " cursor shape word not 2000h (cursor shown);")"
# What is printed next shows as 80x25 text: 40 full blocks, 8 or 9 dots wide
# (text mode widens blocks to the ninth dot), fill the top 16 pixel rows.
drv_key Return
probe_ok=0
for i in {1..40}; do
	f=$shots/probe$i.rgb
	drv_shot "$f" || continue
	if [ "$(drv_size "$f")" = "${width}x400" ] && ! drv_is_black "$f"; then
		grey=$(convert -size "${width}x400" -depth 8 "rgb:$f" -format '%[pixel:p{0,0}]' info:)
		convert -size "${width}x400" xc:black -fill "$grey" -draw "rectangle 0,0 $(( width / 2 - 1 )),15" -depth 8 "rgb:$work/probe.rgb"
		cmp -s "$f" "$work/probe.rgb" && { probe_ok=$i; break; }
	fi
	sleep 0.1
done
(( probe_ok )) || fail "text printed after the end does not show as 80x25 text (shots/probe*)"
for i in {1..5}; do
	sleep 0.1
	drv_shot "$shots/probed$i.rgb" && cmp -s "$shots/probed$i.rgb" "$work/probe.rgb" ||
		fail "the text screen changed: a cursor blinking? (shots/probed$i)"
done

# Stop the capture so DOSBox completes the last file, then judge every frame.
drv_capture_toggle
drv_wait_capture_closed "$capture" || fail "DOSBox did not finish its capture file: $(drv_dosbox_error "$work")"
mapfile -t videos < <(drv_captures "$capture")
verdict=$("$judge" --picture "$block" --profile dosbox "${key_frame[@]}" --evidence "$work/evidence" "${videos[@]}" 2>&1)
case $? in
	0) echo "$verdict" ;;
	*) fail "frame judge on ${videos[*]##*/}: $verdict" ;;
esac
trap - EXIT
drv_cleanup
rm -rf "$shots" "$capture"
echo "PASS ($name)"
