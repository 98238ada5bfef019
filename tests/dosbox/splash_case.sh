#!/usr/bin/env bash
# One run of SPLASH.EXE in DOSBox, judged by what its window shows.
#   splash_case.sh EXE BLOCK WORK MACHINE CYCLES WHEN KEY [ARGS]
# WHEN is "held" (KEY after the picture has stayed up a while) or "early"
# (KEY as soon as the fade in shows). A failing run keeps WORK, PNGs included.
set -uo pipefail

exe=$1 block=$2 work=$3 machine=$4 cycles=$5 when=$6 key=$7 args=${8:-}
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/dosbox/driver.sh"

name="$machine, cycles=$cycles, $when $key, args '$args'"
hold_ms=1200
rm -rf "$work"
mkdir -p "$work/frames"
trap drv_cleanup EXIT
trap 'exit 1' TERM INT

fail() {
	echo "FAIL ($name): $*"
	drv_cleanup
	local f size
	for f in "$work"/frames/*.rgb; do
		size=$(drv_size "$f")
		[ "$size" = other ] || drv_rgb_to_png "$f" "$size" "${f%.rgb}.png"
	done
	echo "kept: $work (frames/*.png, frames.tsv, dosbox.log, c/RUN.BAT)"
	exit 1
}

expected=$work/expected.rgb
drv_expected_rgb "$block" "$expected" "$machine" || fail "cannot read the picture block $block"
drv_make_drive "$work/c" "$exe"
drv_make_conf "$work/dosbox.conf" "$work/c" "$machine" "$cycles" "$args" \
	"KEYWAIT.COM"$'\r\n'"echo $(printf '\xdb%.0s' {1..40})"$'\r\n'"HANG.COM"
drv_start_xvfb "$work" || fail "no X display"
drv_start_dosbox "$work" "$work/dosbox.conf"
drv_find_window || fail "DOSBox did not open a window"

# Screenshots as fast as they come until the batch has the return code, each
# noted in frames.tsv as "number ms exact after-key"; the key goes when WHEN says.
tsv=$work/frames.tsv
: >"$tsv"
deadline=$(( $(drv_now_ms) + 15000 ))
n=0 key_at=0 hold_until=0
until [ -e "$work/c/RC.TXT" ]; do
	if (( $(drv_now_ms) >= deadline )); then
		(( key_at )) || fail "timed out: the exact picture never showed, so no key was pressed (frame $n)"
		fail "timed out waiting for the program to end after the key (frame $n)"
	fi
	n=$((n + 1))
	f=$work/frames/$(printf %04d $n).rgb
	drv_shot "$f" || continue
	t=$(drv_now_ms)
	exact=0
	cmp -s "$f" "$expected" && exact=1
	echo "$n $t $exact $(( key_at > 0 ))" >>"$tsv"
	(( key_at == 0 )) || continue
	if [ "$when" = early ]; then
		! drv_is_black "$f" && (( ! exact )) && drv_is_13h "$f" && { drv_key "$key"; key_at=$n; }
	elif (( hold_until > 0 )); then
		(( exact )) || fail "the picture did not stay up while waiting (frame $n)"
		(( t >= hold_until )) && { drv_key "$key"; key_at=$n; }
	elif (( exact )); then
		hold_until=$(( t + hold_ms ))
	fi
done
(( key_at )) || fail "the program ended before any key"

# Right after the end the screen goes blank in 80x25 text (DOSBox may first
# show a frame or two of the mode switch) and stays so: no cursor blinking.
text_size() { case $(drv_size "$1") in 640x400 | 720x400) return 0 ;; *) return 1 ;; esac; }
settle=$(( $(drv_now_ms) + 5000 ))
until drv_shot "$work/frames/end0.rgb" && text_size "$work/frames/end0.rgb" && drv_is_black "$work/frames/end0.rgb"; do
	(( $(drv_now_ms) < settle )) || fail "the screen did not go blank in text mode after the end (end0)"
	sleep 0.02
done
# the settled screen ends the frame list: the fade out's black may go unseen
n=$((n + 1))
cp "$work/frames/end0.rgb" "$work/frames/$(printf %04d $n).rgb"
echo "$n $(drv_now_ms) 0 1" >>"$tsv"
width=$(drv_size "$work/frames/end0.rgb")
width=${width%x*}
for i in {1..6}; do
	sleep 0.1
	f=$work/frames/end$i.rgb
	drv_shot "$f" || fail "no screenshot after the end"
	[ "$(drv_size "$f")" = "${width}x400" ] || fail "after the end the window changed to $(drv_size "$f") (end$i)"
	drv_is_black "$f" || fail "the screen after the end is not blank: a cursor or characters (end$i)"
done
rc=$(tr -d '\r\n' <"$work/c/RC.TXT")
[ "$rc" = rc=0 ] || fail "return code: $rc"
# What is printed next shows as 80x25 text: 40 full blocks, 8 or 9 dots wide
# (text mode widens blocks to the ninth dot), fill the top 16 pixel rows.
drv_key space
probe_ok=0
for i in {1..40}; do
	f=$work/frames/probe$i.rgb
	drv_shot "$f" || continue
	if [ "$(drv_size "$f")" = "${width}x400" ] && ! drv_is_black "$f"; then
		grey=$(convert -size "${width}x400" -depth 8 "rgb:$f" -format '%[pixel:p{0,0}]' info:)
		convert -size "${width}x400" xc:black -fill "$grey" -draw "rectangle 0,0 $(( width / 2 - 1 )),15" -depth 8 "rgb:$work/probe.rgb"
		cmp -s "$f" "$work/probe.rgb" && { probe_ok=$i; break; }
	fi
	sleep 0.1
done
(( probe_ok )) || fail "text printed after the end does not show as 80x25 text (probe*)"
for i in {1..5}; do
	sleep 0.1
	drv_shot "$work/frames/probed$i.rgb" && cmp -s "$work/frames/probed$i.rgb" "$work/probe.rgb" ||
		fail "the text screen changed: a cursor blinking? (probed$i)"
done

# Brightness of each 13h frame after the DOSBox banner, then the shape of the fades.
: >"$work/modes"
while read -r i _ exact _; do
	f=$work/frames/$(printf %04d "$i").rgb
	(( exact )) || drv_is_13h "$f" && echo 1 >>"$work/modes" || echo 0 >>"$work/modes"
done <"$tsv"
frames=()
while read -r i _; do
	f=$work/frames/$(printf %04d "$i").rgb
	case $(drv_size "$f") in
		other) frames+=(xc:black) ;;
		*) frames+=(-size "$(drv_size "$f")" "rgb:$f") ;;
	esac
done <"$tsv"
convert -depth 8 -precision 12 "${frames[@]}" -format '%[fx:mean]\n' info: >"$work/means"
full=$(convert -size "$(drv_size "$expected")" -depth 8 -precision 12 "rgb:$expected" -format '%[fx:mean]' info:)
verdict=$(paste -d' ' "$tsv" "$work/modes" "$work/means" | awk -v full="$full" -v when="$when" '
	{ n++; t[n] = $2; exact[n] = $3; after[n] = $4; is13h[n] = $5; m[n] = $6 }
	function mid(i) { return m[i] > 1e-9 && !exact[i] && m[i] < full }
	END {
		e = 1e-9
		# the fade in ends at the first exact frame, or (early key) the brightest one
		top = 0
		for (i = 1; i <= n; i++) if (exact[i]) { top = i; break }
		if (when == "early") { top = 0; for (i = 1; i <= n; i++) if (is13h[i] && (!top || m[i] > m[top] + e)) top = i }
		if (!top || !is13h[top]) { print "the picture never showed"; exit }
		for (s = top; s > 1 && is13h[s-1]; s--) ;
		for (f = s; f < top && m[f] < e; f++) ;
		if (m[f] > full / 4) { print "the fade in did not start dark (" m[f] / full " of the picture, frame " f ")"; exit }
		ins = 0
		for (i = s + 1; i <= top; i++) { if (m[i] < m[i-1] - e) { print "darkened while fading in (frame " i ")"; exit } ins += mid(i) }
		if (!ins) { print "no frame between black and the picture while fading in"; exit }
		if (when == "early") {
			if (m[top] < full * 60 / 64) { print "the fade out started at " m[top] / full " of the picture"; exit }
			k = 0
			for (i = 1; i < top; i++) k += after[i] && mid(i)
			if (!k) { print "no frame showed the fade in still going after the key"; exit }
		}
		# DOSBox may draw a frame of the text mode switch in 13h geometry: near black
		outs = 0
		for (i = top + 1; i <= n; i++) {
			if (m[i] > m[i-1] + e && m[i] >= full / 16) { print "brightened while fading out (frame " i ")"; exit }
			outs += mid(i) && after[i]
		}
		if (!outs) { print "no frame between the picture and black while fading out"; exit }
		for (z = top + 1; z <= n && m[z] > e; z++) ;
		if (z > n) { print "never went black after the key"; exit }
		for (i = s; i < z; i++) if (!is13h[i] && m[i] >= full / 16) { print "left mode 13h before the fade out ended (frame " i ")"; exit }
		if (m[z-1] > full / 4) { print "went black from " m[z-1] / full " of the picture, not by fading (frame " z ")"; exit }
		for (j = z; j > top && !exact[j]; j--) ;
		printf "ok: fade in ~%d ms to %s, fade out ~%d ms, %d frames seen\n", t[top] - t[f], exact[top] ? "the exact picture" : "its peak", t[z] - t[j], n
	}')
case $verdict in
	ok:*) echo "$verdict" ;;
	*) fail "$verdict" ;;
esac
trap - EXIT
drv_cleanup
rm -rf "$work/frames"
echo "PASS ($name)"
