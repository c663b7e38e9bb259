#!/bin/bash
# SPDX-License-Identifier: GPL-2.0
#
# run.sh - the guest benchmark: boots the harness's QEMU guest (through
# scripts/guest-run, unchanged) with kelo_guest_bench as its test program,
# first alone for the command figures, beside the kernel's own drivers on
# the same paths (softdog, gpio-mockup built now from Debian's
# linux-source, and kelo_peer_kernel's in-kernel I2C transfers, log lines
# and watchdog registrations); then bind, unbind and the host's unload with
# 1, 4 and 16 boards against the kernel's own registrations; then, on every guest kernel in
# turn, two guests at once for contention on a board (callers' CPU, a
# kick's latency behind the bus), one with the library of an earlier commit
# and one with this tree's; then six
# guests at once for the keep-alive tick: one board and many, idle and under
# command load, each beside the peer module's bare 1000 ms delayed work in
# the same guest. Each guest is independent (its own QEMU, its own kernel),
# so they share nothing but the host's CPUs.
#
# Usage: bench/guest/run.sh BUILD [OUT]
#   BUILD  a CMake build folder holding bench/guest/kelo_guest_bench
#   OUT    work folder (default build-bench/guest)
# Prints the tables and writes OUT/guest_bench.json.
#
# KELO_BENCH_TICK_SECONDS (default 33) and KELO_BENCH_MANY_BOARDS
# (default 16) change the tick runs. KELO_BENCH_ALSO (default: the
# installed PREEMPT_RT kernel, if any) lists further kernels on which the
# command guest and the bind/unbind guests run once more; "none" for none.
# KELO_BENCH_BEFORE (default 44afde0,
# the library with a sleeping-waiter mutex as its board lock and the whole
# watchdog command under it) is the commit whose modules the contention
# figures are compared with, built from `git archive` in OUT; empty skips
# it. KELO_BENCH_AFTER, when set, is a commit to build the "after" modules
# from in the same way, instead of this working tree. The contention guests
# run on every installed guest kernel; KELO_BENCH_LOCK_KERNELS=one keeps
# them to the benchmark's kernel. KELO_BENCH_ARM64, a CMake build folder for
# arm64 (build-arm64 of scripts/stages/arm64.sh), runs the command guest and
# an idle one-board tick once more on the arm64 kernel of the benchmark
# kernel's release (else the oldest fetched).
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/{/SPDX/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
[[ "${1:-}" != -* ]] || { echo "usage: $0 BUILD [OUT] (--help tells more)" >&2; exit 2; }
cd "$(dirname "$0")/../.."
ROOT="$PWD"
prog=bench/guest/run.sh

[ $# -ge 1 ] || { echo "usage: $prog BUILD [OUT]" >&2; exit 2; }
BIN="$(cd "$1" && pwd)/bench/guest/kelo_guest_bench"
OUT="$(mkdir -p "${2:-build-bench/guest}" && cd "${2:-build-bench/guest}" && pwd)"
[ -x "$BIN" ] || { echo "$prog: $BIN not built" >&2; exit 1; }
SECONDS_TICK="${KELO_BENCH_TICK_SECONDS:-33}"
MANY="${KELO_BENCH_MANY_BOARDS:-16}"

eval "$("$ROOT/scripts/guest-kernel")"
HZ="$(sed -n 's/^CONFIG_HZ=//p' "/boot/config-$KVER" 2>/dev/null || true)"
# The one default "before": the library whose board lock was a mutex held
# over the whole watchdog command (a kick waits behind a controller read).
BEFORE="${KELO_BENCH_BEFORE-44afde0}"
AFTER="${KELO_BENCH_AFTER:-}"

# The contention guests run on every guest kernel installed
# (scripts/guest-kernel --list), or with KELO_BENCH_LOCK_KERNELS=one on the
# benchmark's kernel only.
if [ "${KELO_BENCH_LOCK_KERNELS:-all}" = one ]; then
	lock_kernels=("$KVER")
else
	mapfile -t lock_kernels < <("$ROOT/scripts/guest-kernel" --list)
fi

unpack() {	# name commit: the commit's tree in OUT/src-NAME
	rm -rf "$OUT/src-$1"
	mkdir -p "$OUT/src-$1"
	git -C "$ROOT" archive "$2" | tar -x -C "$OUT/src-$1"
}
# The modules of a tree for a kernel, built by that tree's own harness, in
# OUT/kmod-NAME-KERNEL.
kbuild() {	# name tree kernel
	local log="$OUT/kbuild-$1-$3.log"
	"$2/scripts/guest-kbuild" --kernel "$3" "$OUT/kmod-$1-$3" >"$log" 2>&1 ||
		{ cat "$log" >&2; echo "$prog: the $1 modules' build for $3 failed" >&2; exit 1; }
}
# A label is one word: the guest splits its arguments at blanks.
if [ -n "$AFTER" ]; then
	unpack after "$AFTER"
	after_tree="$OUT/src-after"
	after_label="after-$(git -C "$ROOT" rev-parse --short "$AFTER")"
else
	after_tree="$ROOT"
	after_label="after-$(git -C "$ROOT" rev-parse --short HEAD)"
	git -C "$ROOT" diff --quiet HEAD -- cx25821_lib host || after_label+="-with-uncommitted-changes"
fi
before_label=""
if [ -n "$BEFORE" ]; then
	unpack before "$BEFORE"
	before_label="before-$(git -C "$ROOT" rev-parse --short "$BEFORE")"
fi
for k in "${lock_kernels[@]}"; do
	kbuild after "$after_tree" "$k"
	[ -z "$before_label" ] || kbuild before "$OUT/src-before" "$k"
done
[[ " ${lock_kernels[*]} " == *" $KVER "* ]] || kbuild after "$after_tree" "$KVER"
# The benchmark kernel's modules of this tree, for the command and tick guests.
rm -rf "$OUT/kmod"
ln -s "kmod-after-$KVER" "$OUT/kmod"

# The peer module, out of the tree as guest-kbuild builds the others.
peer="$OUT/peer_tick"
. "$ROOT/scripts/lib/kmod.sh"
kmod_link_tree "$ROOT/bench/guest/peer_tick" "$peer"
make -s -C "$KDIR" M="$peer" modules >"$OUT/kbuild-peer.log" 2>&1 ||
	{ cat "$OUT/kbuild-peer.log" >&2; echo "$prog: the peer module's build failed" >&2; exit 1; }

# The further kernels of the command and bind/unbind guests.
case "${KELO_BENCH_ALSO:-default}" in
default) mapfile -t also < <("$ROOT/scripts/guest-kernel" --list | grep -- '-rt-' | grep -vxF "$KVER" || true) ;;
none) also=() ;;
*) read -r -a also <<<"$KELO_BENCH_ALSO" ;;
esac
for k in ${also[@]+"${also[@]}"}; do
	[[ " ${lock_kernels[*]} " == *" $k "* ]] || kbuild after "$after_tree" "$k"
done

# The kernel's own drivers of the anchors, for a kernel: softdog as Debian
# ships it, gpio-mockup built from Debian's linux-source, and
# kelo_peer_kernel; as --add arguments of guest-run, in OUT/anchors-KERNEL.
declare -A anchors_of=()
anchors() {	# kernel
	local k="$1" dir="$OUT/anchors-$1" root sd
	mkdir -p "$dir"
	root="$(KELO_KVER="$k" "$ROOT/scripts/guest-kernel" | sed -n 's/^KROOT=//p')"
	sd="$(ls "${root%/}/lib/modules/$k/kernel/drivers/watchdog/softdog.ko"* | head -n1)"
	kmod_unpack "$sd" "$dir/softdog.ko"
	kmod_link_tree "$ROOT/bench/guest/peer_kernel" "$dir/peer_kernel"
	make -s -C "/lib/modules/$k/build" M="$dir/peer_kernel" modules >"$dir/kbuild-peer.log" 2>&1 ||
		{ cat "$dir/kbuild-peer.log" >&2; echo "$prog: kelo_peer_kernel's build for $k failed" >&2; exit 1; }
	"$ROOT/bench/gpio_mockup.sh" "$k" "$dir/gpio_mockup" >/dev/null
	anchors_of[$k]="$dir/softdog.ko $dir/peer_kernel/kelo_peer_kernel.ko $dir/gpio_mockup/gpio_mockup_bench.ko"
}
for k in "$KVER" ${also[@]+"${also[@]}"}; do
	anchors "$k"
done

declare -A peer_of=(["$KVER"]="$peer/kelo_peer_tick.ko") bin_of=()
guest() {	# name kernel kmod smp args...: one guest run, its console in OUT/name
	local name="$1" kernel="$2" kmod="$3" smp="$4" add=() bin
	shift 4
	bin="${bin_of[$kernel]:-$BIN}"
	[ -z "${peer_of[$kernel]:-}" ] || add=(--add "${peer_of[$kernel]}:kelo_peer_tick.ko")
	for a in ${anchors_of[$kernel]:-}; do
		add+=(--add "$a")
	done
	"$ROOT/scripts/guest-run" --out "$OUT/$name" --kernel "$kernel" --kmod "$kmod" --test "$bin" \
		${add[@]+"${add[@]}"} --smp "$smp" --timeout 240 -- "$@" >"$OUT/$name.log" 2>&1 && return 0
	# A guest that never reached /init measured nothing: seen under TCG on a
	# busy host, a boot that hangs silently. It is run once more; one that
	# reached /init and failed is a failure.
	grep -q '^KELO-GUEST: .* up at ' "$OUT/$name/console.log" 2>/dev/null && return 1
	echo "$prog: guest $name never reached /init; running it once more" >&2
	mv "$OUT/$name.log" "$OUT/$name.first.log"
	"$ROOT/scripts/guest-run" --out "$OUT/$name" --kernel "$kernel" --kmod "$kmod" --test "$bin" \
		${add[@]+"${add[@]}"} --smp "$smp" --timeout 240 -- "$@" >"$OUT/$name.log" 2>&1
}

# The guests whose results bench/guest/collect.py gathers: section kernel name.
: >"$OUT/manifest"
record() { echo "$1 $2 $3" >>"$OUT/manifest"; }

# The host's load average as each phase starts: guests on a busy host lose
# their CPUs now and then, which shows first in the worst figures.
hostload() { cut -d' ' -f1-3 /proc/loadavg; }
declare -A load_at

failed=0
start=$(date +%s)
load_at[commands]="$(hostload)"
echo "== guest: commands (kernel $KVER, HZ=${HZ:-?}, TCG, 2 CPUs)"
record commands "$KVER" commands
if guest commands "$KVER" "$OUT/kmod" 2 commands --rounds 31; then
	sed -n '/^group /,/^each row/p' "$OUT/commands/console.log"
else
	echo "$prog: the command guest failed; see $OUT/commands.log" >&2
	failed=1
fi
for k in ${also[@]+"${also[@]}"}; do
	echo
	echo "== guest: commands (kernel $k, TCG, 2 CPUs)"
	record commands "$k" "commands-$k"
	if guest "commands-$k" "$k" "$OUT/kmod-after-$k" 2 commands --rounds 31; then
		sed -n '/^group /,/^each row/p' "$OUT/commands-$k/console.log"
	else
		echo "$prog: the command guest on $k failed; see $OUT/commands-$k.log" >&2
		failed=1
	fi
done

echo
echo "== guest: bind, unbind and the host's unload with 1, 4 and $MANY boards, three guests at once, on each kernel in turn"
load_at[lifecycle]="$(hostload)"
for k in "$KVER" ${also[@]+"${also[@]}"}; do
	declare -A cpids=()
	for n in 1 4 "$MANY"; do
		record lifecycle "$k" "lifecycle-$n-$k"
		# Fewer rounds of many boards: each of their unbinds may wait for
		# grace periods, and the guest has a few minutes.
		guest "lifecycle-$n-$k" "$k" "$OUT/kmod-after-$k" 2 lifecycle --boards "$n" \
			--rounds $((n > 4 ? 3 : 7)) &
		cpids[$n]=$!
	done
	for n in 1 4 "$MANY"; do
		if wait "${cpids[$n]}"; then
			sed -n '/^lifecycle/,/^  unload/p' "$OUT/lifecycle-$n-$k/console.log"
		else
			echo "$prog: guest lifecycle-$n-$k failed; see $OUT/lifecycle-$n-$k.log" >&2
			failed=1
		fi
	done
done

echo
echo "== guest: contention on board 0, ${before_label:+$before_label and }$after_label, two guests at once, on each kernel in turn"
load_at[locks]="$(hostload)"
for k in "${lock_kernels[@]}"; do
	lock_runs=()
	[ -z "$before_label" ] || lock_runs+=("lock-before-$k|$OUT/kmod-before-$k|$before_label")
	lock_runs+=("lock-after-$k|$OUT/kmod-after-$k|$after_label")
	declare -A lpids=()
	for l in "${lock_runs[@]}"; do
		IFS='|' read -r name kmod label <<<"$l"
		record lock "$k" "$name"
		guest "$name" "$k" "$kmod" 2 lock --rounds 7 --label "$label" &
		lpids[$name]=$!
	done
	for l in "${lock_runs[@]}"; do
		IFS='|' read -r name kmod label <<<"$l"
		if wait "${lpids[$name]}"; then
			sed -n '/^lock /,/^  ratio: median/p' "$OUT/$name/console.log"
		else
			echo "$prog: guest $name failed; see $OUT/$name.log" >&2
			failed=1
		fi
	done
done

echo
echo "== guest: keep-alive tick, ${SECONDS_TICK} s per configuration, six guests at once"
load_at[ticks]="$(hostload)"
declare -A pids
ticks=(
	"tick-1-idle|--boards 1 --load 0"
	"tick-1-load|--boards 1 --load 2"
	"tick-1-load-nomcu|--boards 1 --load 2 --no-mcu"
	"tick-4-idle|--boards 4 --load 0"
	"tick-many-idle|--boards $MANY --load 0"
	"tick-many-load|--boards $MANY --load 2"
)
for t in "${ticks[@]}"; do
	name="${t%%|*}"
	# shellcheck disable=SC2086
	record tick "$KVER" "$name"
	guest "$name" "$KVER" "$OUT/kmod" 2 tick ${t#*|} --seconds "$SECONDS_TICK" --label "$name" &
	pids[$name]=$!
done
for t in "${ticks[@]}"; do
	name="${t%%|*}"
	if ! wait "${pids[$name]}"; then
		echo "$prog: guest $name failed; see $OUT/$name.log" >&2
		failed=1
	fi
done

# The period the kernel's timer wheel gives a delayed work re-armed for
# 1000 ms from a run that starts as its timer fires: the wheel files a
# timer due in d jiffies at the level whose granularity g = 8^n covers d
# (level n from 63 * 8^(n-1) jiffies on) and fires it at the next multiple
# of g beyond the due time, so the period is ((d / g) + 1) * g jiffies.
wheel_period() {	# HZ
	[ -n "$1" ] || return 0
	awk -v hz="$1" 'BEGIN {
		d = hz; g = 1; start = 63
		while (d >= start) { g *= 8; start *= 8 }
		j = (int(d / g) + 1) * g
		printf("timer wheel at HZ=%d: 1000 ms = %d jiffies, granularity %d jiffies there: fires after %d jiffies = %.1f ms\n",
		       hz, d, g, j, j * 1000 / hz)
	}'
}

for t in "${ticks[@]}"; do
	name="${t%%|*}"
	grep -h '^tick: \|^  load:\|^  period of\|^  \.\.\.\|^  peer:\|^  library tick minus' "$OUT/$name/console.log" 2>/dev/null |
		sed "s/^/$name: /" || true
done
wheel_period "${HZ:-}"
printf 'periods: gaps between successive line-7 calls of a board, from the host'"'"'s debugfs record; worst: largest |period - 1000 ms|; p99: its 99th percentile\n'
printf 'host load average (1, 5, 15 min) as each phase started: commands %s; bind/unbind %s; contention %s; tick %s\n' \
	"${load_at[commands]}" "${load_at[lifecycle]}" "${load_at[locks]:-}" "${load_at[ticks]}"

# ---- once on arm64: TCG emulating another architecture, so its figures
# show the shape only, each as its ratio to the baselines of its own guest.
if [ -n "${KELO_BENCH_ARM64:-}" ]; then
	# The arm64 build of the benchmark kernel's release, else the oldest.
	a64="${KVER%-*}-arm64"
	"$ROOT/scripts/guest-kernel" --list arm64 | grep -qxF "$a64" ||
		a64="$("$ROOT/scripts/guest-kernel" --list arm64 | head -n1)"
	[ -n "$a64" ] || { echo "$prog: KELO_BENCH_ARM64: no arm64 kernel fetched (scripts/guest-kernel --fetch arm64)" >&2; exit 1; }
	bin_of[$a64]="$(cd "$KELO_BENCH_ARM64" && pwd)/bench/guest/kelo_guest_bench"
	[ -x "${bin_of[$a64]}" ] || { echo "$prog: ${bin_of[$a64]} not built" >&2; exit 1; }
	kbuild after "$after_tree" "$a64"
	kmod_link_tree "$ROOT/bench/guest/peer_tick" "$OUT/peer_tick-$a64"
	(
		eval "$(KELO_KVER="$a64" "$ROOT/scripts/guest-kernel")"
		. "$ROOT/scripts/lib/kernel-cache.sh"
		. "$ROOT/scripts/lib/arm64.sh"
		PATH="$(arm64_toolchain_bin):$PATH"
		make -s -C "$KDIR" M="$OUT/peer_tick-$a64" ARCH=arm64 CROSS_COMPILE="$arm64_triplet-" modules
	) >"$OUT/kbuild-peer-$a64.log" 2>&1 ||
		{ cat "$OUT/kbuild-peer-$a64.log" >&2; echo "$prog: the peer module's build for $a64 failed" >&2; exit 1; }
	peer_of[$a64]="$OUT/peer_tick-$a64/kelo_peer_tick.ko"
	echo
	echo "== guest: once on arm64 ($a64, TCG emulating arm64, 2 CPUs): commands, and an idle one-board tick"
	record arm64-commands "$a64" arm64-commands
	record arm64-tick "$a64" arm64-tick
	if guest arm64-commands "$a64" "$OUT/kmod-after-$a64" 2 commands --rounds 11 &&
		guest arm64-tick "$a64" "$OUT/kmod-after-$a64" 2 tick --boards 1 --load 0 --seconds "$SECONDS_TICK" --label arm64-tick-1-idle; then
		sed -n '/^group /,/^each row/p' "$OUT/arm64-commands/console.log"
		grep -h '^tick: \|^  period of\|^  peer:\|^  library tick minus' "$OUT/arm64-tick/console.log" | sed 's/^/arm64-tick: /' || true
	else
		echo "$prog: an arm64 guest failed; see $OUT/arm64-*.log" >&2
		failed=1
	fi
fi

# The run's conditions, then every guest's results, in guest_bench.json.
jq -n --arg kernel "$KVER" --arg hz "${HZ:-}" --argjson tick_seconds "$SECONDS_TICK" \
	--arg wheel "$(wheel_period "${HZ:-}")" --arg before "$BEFORE" --arg before_label "$before_label" \
	--arg after_label "$after_label" --arg load_commands "${load_at[commands]}" \
	--arg load_lifecycle "${load_at[lifecycle]}" --arg load_locks "${load_at[locks]:-}" \
	--arg load_ticks "${load_at[ticks]}" --argjson seconds $(($(date +%s) - start)) \
	'{kernel: $kernel, hz: ($hz | if . == "" then null else tonumber end), tick_seconds: $tick_seconds,
	  wheel: $wheel, before: $before, before_label: $before_label, after_label: $after_label,
	  host_load: {commands: $load_commands, lifecycle: $load_lifecycle, locks: $load_locks, ticks: $load_ticks},
	  seconds: $seconds}' >"$OUT/meta.json"
echo
"$ROOT/bench/guest/collect.py" "$OUT"
printf '\nguest benchmark: %d s in all; %s\n' $(($(date +%s) - start)) "${OUT#"$ROOT"/}/guest_bench.json"
exit $failed
