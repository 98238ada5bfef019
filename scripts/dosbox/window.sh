#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs SPLASH.EXE in DOSBox: in a window when there is a display, else under
# Xvfb, where it saves a screenshot of the faded-in picture and presses a key.
#   window.sh path/to/SPLASH.EXE
set -uo pipefail

exe=$(realpath "${1:?usage: window.sh SPLASH.EXE}")
source "$(dirname "${BASH_SOURCE[0]}")/driver.sh"

work=$(dirname "$exe")/run
mkdir -p "$work"
trap drv_cleanup EXIT
trap 'exit 1' TERM INT
drv_make_drive "$work/c" "$exe"

report_end() {
	local rc
	rc=$(drv_said rc "$work/c/RC.TXT") || { echo "SPLASH.EXE did not end (DOSBox log: $work/dosbox.log)"; exit 1; }
	echo "SPLASH.EXE ended: return code $rc${1:+, $1}"
	[ "$rc" = 0 ]
}

if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
	drv_make_conf "$work/dosbox.conf" "$work/c" "" "" "" exit
	echo "SPLASH.EXE runs in a DOSBox window: press any key there to end it"
	drv_start_dosbox "$work" "$work/dosbox.conf"
	wait "${DRV_PIDS[-1]}"
	DRV_PIDS=()
	report_end
	exit
fi

drv_make_conf "$work/dosbox.conf" "$work/c" "" "" "" HANG.COM
drv_start_xvfb "$work" || exit 1
drv_start_dosbox "$work" "$work/dosbox.conf"
drv_find_window || { echo "DOSBox did not open a window: $(drv_dosbox_error "$work") (log: $work/dosbox.log)"; exit 1; }
echo "no display: SPLASH.EXE runs in DOSBox under Xvfb ($DISPLAY)"

# The picture is up once two shots 300 ms apart are the same mode 13h image
# that is not black: the fade in has finished.
deadline=$(( $(drv_now_ms) + 20000 ))
prev=$work/prev.rgb shot=$work/shot.rgb
rm -f "$prev"
until drv_shot "$shot" && [ "$(drv_size "$shot")" = "$DRV_SCREEN" ] && ! drv_is_black "$shot" && cmp -s "$shot" "$prev"; do
	(( $(drv_now_ms) < deadline )) || { echo "the picture never settled (DOSBox log: $work/dosbox.log)"; exit 1; }
	[ -e "$shot" ] && mv "$shot" "$prev"
	sleep 0.3
done
drv_rgb_to_png "$shot" "$DRV_SCREEN" "$work/splash.png"
rm -f "$shot" "$prev"
echo "screenshot of the faded-in picture: $work/splash.png"

drv_key space
until [ -e "$work/c/RC.TXT" ] && drv_shot "$shot" && [ "$(drv_size "$shot")" != "$DRV_SCREEN" ] && drv_is_black "$shot"; do
	(( $(drv_now_ms) < deadline )) || { report_end "but the screen did not settle"; exit 1; }
	sleep 0.05
done
size=$(drv_size "$shot")
rm -f "$shot"
report_end "text mode ($size window), blank screen"
