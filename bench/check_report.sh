#!/bin/bash
# The report pipeline on recorded results: the consoles of one guest run
# (bench/fixture, trimmed to their result lines and a few periods) go
# through bench/guest/collect.py and bench/report.py as scripts/bench runs
# them, so that the script, the collector and the report cannot drift apart
# unseen; a result line that is not JSON fails the collector.
#   check_report.sh SOURCE_DIR WORK_DIR
set -uo pipefail
src=$1 work=$2
. "$src/tests/shared/check.sh"

rm -rf "$work" && mkdir -p "$work"
cp -r "$src/bench/fixture/." "$work/"
"$src/bench/guest/collect.py" "$work/guest" >"$work/collect.txt" 2>&1
check "the collector reads every guest's results" 0 $?
"$src/bench/report.py" "$work" "$work/ticks.png" >"$work/report.md" 2>"$work/report.err"
check "the report is written" 0 $?
check "the report complains of nothing" "" "$(cat "$work/report.err")"
md="$work/report.md"

for section in "## User space" "## Guest: the board's paths against the kernel's own drivers" \
	"## Guest: bind, unbind and the host's unload, per board" "## Guest: contention on one board" \
	"## Guest: the keep-alive tick" "## Footprint"; do
	check "section: $section" 1 "$(grep -c "^$section" "$md")"
done
# Every anchor row has a figure for both kernels of the run.
for path in "keep-alive: WDIOC_KEEPALIVE" "open (starts the device)" "gpiochip line drive (SET_VALUES)" \
	"bus scan: its 128 transfers"; do
	check "anchor row with two kernels' ratios: $path" 2 \
		"$(grep -F "| $path |" "$md" | head -n1 | grep -oE '\| [0-9]+\.[0-9]{3} \|' | wc -l)"
done
check "bind/unbind rows: 1, 4 and 16 boards on two kernels" 6 \
	"$(grep -cE '^\| [^|]*-amd64 \| (1|4|16) \|' "$md")"
check "tick rows: every configuration of the run" 6 "$(grep -cE '^\| tick-' "$md")"
check "the tick's CPU beside the peer's" 6 "$(grep -E '^\| tick-' "$md" | grep -cE '\| [0-9.]+ us \| [0-9.]+ us \| [0-9.]+ us \|$')"
check "the one before commit is named" 1 "$(grep -c 'the library of commit 44afde0, the one default' "$md")"
check "the run's conditions: load and CPUs" 1 "$(grep -cE '^- host: .*, [0-9]+ CPUs, kernel .*load average' "$md")"
check "no figure is missing or not a number" "" "$(grep -nE '\b(nan|None|inf)\b' "$md" | head -n3)"
check "footprint against softdog and gpio-mockup together" 1 "$(grep -c '^| softdog + gpio-mockup |' "$md")"

# A console line that claims to be a result but is not JSON.
sed -i '0,/^KELO-BENCH-JSON /s//KELO-BENCH-JSON {"kind": "commands", /' "$work/guest/commands/console.log"
"$src/bench/guest/collect.py" "$work/guest" >/dev/null 2>&1
check "a result line that is not JSON fails the collector" failed "$([ $? -ne 0 ] && echo failed || echo passed)"
exit "$fail"
