#!/bin/bash
# The tick picture from a small set of periods: one row of two panels per
# configuration, in a PNG of the size plot_ticks.gp promises; a period list
# that gnuplot cannot read makes it fail rather than draw an empty panel.
#   check_tick_picture.sh SOURCE_DIR WORK_DIR
set -uo pipefail
src=$1 work=$2
. "$src/tests/shared/check.sh"
command -v gnuplot >/dev/null || { echo "gnuplot is not installed: skipped"; exit 77; }

rm -rf "$work" && mkdir -p "$work"
for c in idle load; do
	printf '%s\n' 1024.01 1023.98 1020.02 1027.96 1024.00 > "$work/$c.tick"
	printf '%s\n' 1024.00 1024.02 1023.97 > "$work/$c.peer"
done
gnuplot -e "dir='$work'; configs='idle load'; out='$work/ticks.png'; wheel_ms=1024" \
	"$src/bench/plot_ticks.gp" > "$work/gnuplot.log" 2>&1
check "gnuplot draws the picture" 0 $?
check "one row per configuration: 1400 x (300 x 2 + 60)" "PNG image data, 1400 x 660" \
	"$(file -b "$work/ticks.png" 2>/dev/null | cut -d, -f1,2)"

echo "not a number" > "$work/idle.tick"
status=0
gnuplot -e "dir='$work'; configs='idle load'; out='$work/bad.png'; wheel_ms=1024" \
	"$src/bench/plot_ticks.gp" > "$work/bad.log" 2>&1 || status=$?
check "unreadable periods fail the drawing" failed "$([ "$status" -ne 0 ] && echo failed || echo "drew, status 0")"
exit "$fail"
