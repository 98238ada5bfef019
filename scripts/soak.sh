#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the whole suite N times at full width beside one busy loop per core,
# then prints each case's passes out of N and the time of each run.
#   soak.sh BUILD_DIR [N]
set -uo pipefail

build=${1:?usage: soak.sh BUILD_DIR [N]}
runs=${2:-30}
[ -f "$build/CTestTestfile.cmake" ] || { echo "soak.sh: $build is not a configured build folder" >&2; exit 2; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "soak.sh: N must be a positive whole number, not '$runs'" >&2; exit 2; }
cores=$(nproc)
out=$build/soak
abs=$(cd "$build" && pwd)
rm -rf "$out"
mkdir -p "$out"

busy=()
stop_busy() {
	local p
	for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done
	for p in "${busy[@]}"; do wait "$p" 2>/dev/null; done
	busy=()
}
trap stop_busy EXIT
trap 'exit 1' TERM INT
for (( i = 0; i < cores; i++ )); do
	( while :; do :; done ) &
	busy+=($!)
done

echo "soak: $runs runs of ctest -j$cores in $build, beside $cores busy loops"
for (( r = 1; r <= runs; r++ )); do
	start=${EPOCHREALTIME/./}
	ctest --test-dir "$build" -j"$cores" --output-on-failure >"$out/run$r.log" 2>&1
	rc=$?
	secs=$(( (${EPOCHREALTIME/./} - start) / 1000000 ))
	echo "run $r: $([ $rc = 0 ] && echo green || echo red), $secs s" | tee -a "$out/times"
	# The next run writes over a failing case's files: keep the folder of every file its
	# message names, under soak/runN-kept/ at the same path as in the build folder.
	if [ $rc != 0 ]; then
		grep -oE "$abs/[^ ,()\"']+" "$out/run$r.log" | while read -r f; do
			[ -f "$f" ] && f=$(dirname "$f")
			[ -d "$f" ] || continue
			echo "$f"
		done | sort -u | while read -r f; do
			kept=$out/run$r-kept/${f#"$abs"/}
			[ -e "$kept" ] && continue
			mkdir -p "$(dirname "$kept")" && cp -r "$f" "$kept"
		done
	fi
	# CTest's own lines: "  3/95 Test  #7: name ....   Passed    1.23 sec"
	# A disabled case is not a run of it.
	grep -E '^ *[0-9]+/[0-9]+ Test +#' "$out/run$r.log" | grep -v 'Not Run (Disabled)' |
		sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .*(Passed|\*\*\*[A-Za-z]+|Not Run|Timeout).*$/\1 \2/' >>"$out/results"
done
stop_busy

echo
echo "passes out of $runs, $(date +%Y-%m-%d), $cores cores:"
awk -v n="$runs" '{ pass[$1] += ($2 == "Passed"); seen[$1] = 1 }
	END { for (c in seen) printf "  %-45s %d/%d\n", c, pass[c], n }' "$out/results" | sort
awk '{ gsub(/,/, ""); t += $(NF - 1); if ($(NF - 1) > m) m = $(NF - 1) } END {
	printf "suite time: mean %.0f s, longest %.0f s a run\n", t / NR, m }' "$out/times"
echo "logs: $out/run*.log"
! grep -q red "$out/times"
