#!/bin/bash
# SPDX-License-Identifier: GPL-2.0
#
# report.sh - the latest benchmark figures as Markdown, from the results
# that scripts/bench left in OUT (default build-bench). Prints to stdout.
# With gnuplot installed, it also draws the keep-alive tick's periods into
# PICTURE (default docs/benchmarks-tick.png, beside the report), through
# bench/plot_ticks.gp; without it, the report says the picture was skipped.
#
#   bench/report.sh [OUT [PICTURE]]
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/{/SPDX/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
[[ "${1:-}" != -* ]] || { echo "usage: $0 [OUT [PICTURE]] (--help tells more)" >&2; exit 2; }
cd "$(dirname "$0")/.."
OUT="${1:-build-bench}"
PICTURE="${2:-docs/benchmarks-tick.png}"

# A field of a flat JSON object: number or string.
jfield() { sed -n "s/.*\"$2\": \"\{0,1\}\([^,\"}]*\).*/\1/p" <<<"$1" | head -n1; }
# The objects of a JSON array of flat objects, one per line.
jrows() { sed 's/}, {/}\n{/g' <<<"$1"; }
# The numbers of a JSON array of numbers under a key, one per line.
jnumbers() { sed -n "s/.*\"$2\": \[\([^]]*\)\].*/\1/p" <<<"$1" | tr ', ' '\n\n' | sed '/^$/d'; }
# The tick rows of the guest results, one per line.
tick_rows() { sed 's/}, {"kind": "tick"/}\n{"kind": "tick"/g' <<<"$1"; }

# The tick's and the peer's periods of every configuration, as histograms in
# PICTURE; prints the Markdown that shows it, or says why there is none.
tick_picture() {	# ticks wheel
	local dir="$OUT/tick-periods" names=() t name wheel_ms log
	if ! command -v gnuplot >/dev/null; then
		echo '*The picture of the periods was skipped: gnuplot is not installed (`apt-get install gnuplot-nox`).*'
		return
	fi
	rm -rf "$dir"
	mkdir -p "$dir"
	while read -r t; do
		[ -n "$t" ] || continue
		name="$(jfield "$t" label)"
		jnumbers "$t" tick_periods_ms >"$dir/$name.tick"
		[ -s "$dir/$name.tick" ] || continue
		jnumbers "$t" peer_periods_ms >"$dir/$name.peer"
		names+=("$name")
	done < <(tick_rows "$1")
	if [ ${#names[@]} -eq 0 ]; then
		echo '*The picture of the periods was skipped: these results carry only summaries, no individual periods.*'
		return
	fi
	wheel_ms="$(sed -n 's/.* = \([0-9.]*\) ms$/\1/p' <<<"$2")"
	log="$dir/gnuplot.log"
	mkdir -p "$(dirname "$PICTURE")"
	if gnuplot -e "dir='$dir'; configs='${names[*]}'; out='$PICTURE'; wheel_ms=${wheel_ms:-0}" \
		bench/plot_ticks.gp >"$log" 2>&1; then
		echo "![Histograms of the tick's and the peer's periods, one row per configuration]($(realpath -m --relative-to=docs "$PICTURE"))"
	else
		echo "*The picture of the periods was skipped: gnuplot failed (\`$log\`): $(grep -m1 ' line [0-9]*: ' "$log" || grep . "$log" | tail -n1)*"
	fi
}

cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)"
cat <<EOF
# Benchmarks

Latest figures, produced by \`scripts/bench\` on $(date -u +%Y-%m-%d) ($cpu, $(nproc) CPUs).
Every figure below comes from that run, but for the section marked as measured by
hand; the raw results are in \`${OUT%/}/\`.

EOF

# ---- user space ----
if [ -s "$OUT/userspace.txt" ]; then
	cat <<'EOF'
## User space: one command, simulated board, virtual time

The command entry as the host's ioctl handler calls it, against a direct call of
the host operation the command ends in. Median of 5 repetitions (Google Benchmark).
*seam* is what the user-space stand-ins of the user copies and the board lock cost
the command, timed on their own (in the kernel these are copy_from_user/copy_to_user
and a mutex); *core* = overhead - seam, the library's own share, a difference of
separately timed figures and so good to a few tens of ns only.

| command | library ns | host op ns | overhead ns | ratio | seam ns | core ns |
|---|---:|---:|---:|---:|---:|---:|
EOF
	sed -n '/^command  /,/^overhead =/p' "$OUT/userspace.txt" | sed '1d;$d' |
		awk '{ printf("| %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7) }'
	echo
	echo 'The watchdog modes 98 and 99 call no host operation: their baseline is the one store of the enable word.'
	echo
fi

# ---- guest ----
G="$OUT/guest/guest_bench.json"
if [ -s "$G" ]; then
	gj="$(cat "$G")"
	hz="$(jfield "$gj" hz)"
	kver="$(jfield "$gj" kernel)"
	cmds="$(sed -n 's/^ "commands": \(.*\),$/\1/p' "$G")"
	ticks="$(sed -n 's/^ "ticks": \[\(.*\)\]}$/\1/p' "$G")"
	cat <<EOF
## Guest: Debian $kver (HZ=$hz) under QEMU TCG, 2 CPUs

Each row is the median of repeated batches; its ratio is to the group's baseline,
measured in the same run (the kernel's own path to the same line or bus; for the
controller information, its three 20 ms waits).

| group | path | median | ratio | baseline |
|---|---|---:|---:|---|
EOF
	while read -r r; do
		[ -n "$r" ] || continue
		ns="$(jfield "$r" median_ns)"
		awk -v g="$(jfield "$r" group)" -v p="$(jfield "$r" path)" -v ns="$ns" \
			-v ra="$(jfield "$r" ratio)" -v b="$(jfield "$r" baseline)" 'BEGIN {
			t = ns >= 1e6 ? sprintf("%.3f ms", ns / 1e6) : sprintf("%.2f us", ns / 1e3)
			printf("| %s | %s | %s | %.3f | %s |\n", g, p, t, ra, b)
		}'
	done < <(jrows "$(sed -n 's/.*"rows": \[\(.*\)\]}$/\1/p' <<<"$cmds")")
	locks="$(sed -n 's/^ "locks": \[\(.*\)\],$/\1/p' "$G")"
	if [ -n "$locks" ]; then
		cat <<'EOF'

### Contention on one board

*before-C*: the library of commit C (`KELO_BENCH_BEFORE`, by default 44afde0, whose
board lock is a mutex and whose watchdog command runs whole under it); *after-C*: the
library measured everywhere else in this report. Each library in its own guest, the
two guests of a kernel at once, the kernels in turn.

*Callers' CPU*: two processes each issue three controller-information reads to board
0 at once, and each times its own CPU over its three commands (the scheduler's
runtime); the baselines are their controller waits, 6 x 60 ms nominal (what the
waits cost a library that busy-waits through them; one that sleeps spends a small
part of it), and one process issuing the same three reads alone, doubled (on a busy
host a guest's busy wait itself costs more than its nominal time, as the guest's
clock runs on while its CPU's thread waits on the host). Median of the rounds.

| kernel | library | callers' CPU | nominal waits | 2 x one caller alone | ratio to nominal | ratio to alone | worst round | slowest caller, wall |
|---|---|---:|---:|---:|---:|---:|---:|---:|
EOF
		while read -r l; do
			[ -n "$l" ] || continue
			awk -v lb="$(jfield "$l" label)" -v c="$(jfield "$l" pair_cpu_ms)" -v n="$(jfield "$l" nominal_wait_ms)" \
				-v a="$(jfield "$l" lone_cpu_ms)" -v w="$(jfield "$l" pair_cpu_max_ms)" -v wall="$(jfield "$l" pair_wall_ms)" \
				-v k="$(jfield "$l" kernel)" 'BEGIN {
				printf("| %s | %s | %.1f ms | %.0f ms | %.1f ms | %.3f | %.3f | %.1f ms | %.1f ms |\n",
				       k == "" ? "-" : k, lb, c, n, 2 * a, c / n, c / (2 * a), w, wall)
			}'
		done < <(sed 's/}, {"kind": "lock"/}\n{"kind": "lock"/g' <<<"$locks" | sed 's/"kicks": \[[^]]*\]/"kicks": []/')
		cat <<'EOF'

*Kick latency*: one process issues watchdog mode 98 (no bus traffic) to board 0 at
irregular gaps of 0.1 to 3.3 ms and times each command: alone (the baseline), while
another process scans the bus back to back, and while another process reads the
controller back to back. Ratio: median to the idle median of the same guest.

| kernel | library | condition | kicks | median | p90 | p99 | max | ratio | the other's command, median |
|---|---|---|---:|---:|---:|---:|---:|---:|---:|
EOF
		while read -r l; do
			[ -n "$l" ] || continue
			lb="$(jfield "$l" label)"
			kv="$(jfield "$(sed 's/"kicks": \[.*\]//' <<<"$l")" kernel)"
			while read -r k; do
				[ -n "$k" ] || continue
				awk -v kv="${kv:--}" -v lb="$lb" -v c="$(jfield "$k" condition)" -v n="$(jfield "$k" kicks)" \
					-v m="$(jfield "$k" median_us)" -v p9="$(jfield "$k" p90_us)" -v p99="$(jfield "$k" p99_us)" \
					-v mx="$(jfield "$k" max_us)" -v r="$(jfield "$k" ratio)" -v o="$(jfield "$k" other_median_us)" '
				function t(us) { return us >= 1000 ? sprintf("%.2f ms", us / 1000) : sprintf("%.1f us", us) }
				BEGIN {
					printf("| %s | %s | %s | %d | %s | %s | %s | %s | %.2f | %s |\n",
					       kv, lb, c, n, t(m), t(p9), t(p99), t(mx), r, o > 0 ? t(o) : "-")
				}'
			done < <(jrows "$(sed -n 's/.*"kicks": \[\(.*\)\]}$/\1/p' <<<"$l")")
		done < <(sed 's/}, {"kind": "lock"/}\n{"kind": "lock"/g' <<<"$locks")
	fi
	cat <<EOF

Keep-alive tick: gaps between a board's successive line-7 calls, from the host's
debugfs record; $(jfield "$gj" tick_seconds) s of kicking per configuration.
Under load, two processes issue commands to every board (pin reads, register field
sets, mode 98, the host's do-nothing ioctl and, unless marked otherwise, a
controller-information read every 32 rounds, which waits 60 ms in the kernel, asleep).

| configuration | boards | periods | mean ms | mean - 1000 | stdev ms | min ms | max ms | worst \|p - 1000\| ms | p99 \|p - 1000\| ms | most frequent | peer mean ms | tick - peer mean ms | peer stdev ms | peer worst ms | peer's jiffies |
|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|---|
EOF
	while read -r t; do
		[ -n "$t" ] || continue
		awk -v l="$(jfield "$t" label)" -v b="$(jfield "$t" boards)" -v br="$(jfield "$t" boards_requested)" \
			-v p="$(jfield "$t" periods)" -v m="$(jfield "$t" mean_ms)" -v s="$(jfield "$t" stdev_ms)" \
			-v lo="$(jfield "$t" min_ms)" -v hi="$(jfield "$t" max_ms)" -v w="$(jfield "$t" worst_dev_ms)" \
			-v p99="$(jfield "$t" p99_dev_ms)" \
			-v mo="$(jfield "$t" mode_ms)" -v mc="$(jfield "$t" mode_count)" \
			-v pp="$(jfield "$t" peer_periods)" -v pm="$(jfield "$t" peer_mean_ms)" -v ps="$(jfield "$t" peer_stdev_ms)" \
			-v pw="$(jfield "$t" peer_worst_dev_ms)" -v pj="$(jfield "$t" peer_mode_jiffies)" \
			-v pjc="$(jfield "$t" peer_mode_jiffies_count)" 'BEGIN {
			printf("| %s | %s | %d | %.3f | %+.3f | %.3f | %.3f | %.3f | %.3f | %s | %d ms (%d of %d) |",
			       l, (b == br ? b : b " (of " br " asked)"), p, m, m - 1000, s, lo, hi, w,
			       p99 == "" ? "-" : sprintf("%.3f", p99), mo, mc, p)
			if (pp != "")
				printf(" %.3f | %+.3f | %.3f | %.3f | %d (%d of %d) |\n", pm, m - pm, ps, pw, pj, pjc, pp)
			else
				printf(" - | - | - | - | - |\n")
		}'
	done < <(tick_rows "$ticks" | sed 's/"beyond_40ms": \[[^]]*\]/"beyond_40ms": []/; s/"tick_periods_ms": \[[^]]*\]/"tick_periods_ms": []/; s/"peer_periods_ms": \[[^]]*\]/"peer_periods_ms": []/')
	wheel="$(sed -n 's/^ "wheel": "\(.*\)",$/\1/p' "$G")"
	cat <<EOF

Every period of the table, drawn: the tick's (left; all boards of the configuration
together) beside the peer's delayed work in the same guest over the same seconds
(right), in 1 ms bins centred on whole milliseconds; the black dashed line marks
1000 ms, the red dotted one the period the timer wheel gives a 1000 ms delayed work
here (${wheel:-HZ unknown}).

EOF
	tick_picture "$ticks" "$wheel"
	cat <<EOF

*p99*: the 99th percentile of the deviations (nearest rank: with 31 periods, the worst
itself); the worst is a single period and moves with any stall of the guest's CPUs on
a busy host (host load average as each phase started: $(jfield "$gj" host_load)).
*peer*: the peer module's bare delayed work in the same guest over the same seconds,
re-armed for 1000 ms at the end of each run and doing nothing else: what the kernel
gives any such work there; *peer's jiffies*: the most frequent gap between its runs.

Reading the tick figures: the tick re-arms itself 1000 ms after its own run, so its
period is 1000 ms plus the run, the workqueue's delay and the rounding of the
kernel's timer wheel, which files a timer due 1000 ms ahead in a bucket several
jiffies wide and fires it at the bucket's end (${wheel:-HZ unknown}).
The peer's delayed work does nothing but re-arm the same way, so it is what the
kernel itself gives: where *tick - peer mean* is near 0, the offset from 1000 ms
belongs to the timer wheel, not to the library.
Under load, the controller-information reads sleep through their 60 ms of waits
(a high-resolution timer), so they keep no CPU from work due there (the tick's,
the peer's): compare the load rows with the one whose load has no controller reads.
EOF
	echo
fi

# ---- the controller's busy wait and the tick: a one-off comparison ----
# Not re-measured by scripts/bench: the variant it compares with was a
# scratch build, never part of the tree.
cat <<'EOF'
## The controller's busy wait and the tick (measured by hand, 2026-12-18)

A history: the library no longer busy-waits (the section below on the sleep).
A controller-information read then waited 20 x 1 ms between its request and its
reply, three times, as a busy wait. Without a scheduling point, a tick due on that
CPU waited for the whole 60 ms. Compared here, before the library took it: the
library as it was, and a scratch build of the same library whose `kelo_os_mdelay`
called `cond_resched()` after each 1 ms wait (the wait stays a busy wait of at
least 20 ms; the yield can only lengthen it). The library then took that
scheduling point between its 1 ms waits, until the wait became a sleep. Each row
is one guest of the `tick-many-load` configuration (16 boards, two load processes,
33 s, 500 periods); rows come in batches of guests run at once (two of each build;
for 6.12 with 44afde0, three and two; the last two batches, 6.12 and 6.12-rt, at
the same time), on a 16-CPU host whose load average was 8 to 23 from other work.
"-": not recorded in that batch.

| kernel | library | build | stdev ms | worst \|p - 1000\| ms | p99 \|p - 1000\| ms | periods beyond 40 ms | peer worst ms |
|---|---|---|---:|---:|---:|---:|---:|
EOF
while read -r k lib build stdev worst p99 beyond peer; do
	printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$k" "$lib" "$build" "$stdev" "$worst" "$p99" "$beyond" "$peer"
done <<'EOF'
6.1 44afde0 as-is 10.08 52.35 - 41 47.79
6.1 44afde0 as-is 9.42 47.97 - 33 41.48
6.1 44afde0 cond_resched 2.60 32.53 - 0 27.93
6.1 44afde0 cond_resched 2.29 31.96 - 0 34.44
6.1 44afde0 as-is 12.02 70.94 - 61 45.39
6.1 44afde0 as-is 11.70 72.07 - 53 65.23
6.1 44afde0 cond_resched 4.72 51.97 - 1 33.03
6.1 44afde0 cond_resched 7.40 111.32 - 5 47.36
6.1 44afde0 as-is 10.13 63.55 53.53 36 39.39
6.1 44afde0 as-is 10.88 62.64 53.03 56 46.99
6.1 44afde0 cond_resched 3.14 39.41 31.46 0 32.37
6.1 44afde0 cond_resched 3.98 47.59 32.85 1 43.92
6.1 44afde0 as-is 9.40 44.88 43.12 31 42.86
6.1 44afde0 as-is 8.97 47.41 43.98 27 42.96
6.1 44afde0 cond_resched 1.89 31.91 28.42 0 31.85
6.1 44afde0 cond_resched 2.00 31.34 28.51 0 28.26
6.12 44afde0 as-is 9.41 47.12 43.85 28 38.54
6.12 44afde0 as-is 9.65 46.07 43.82 36 43.02
6.12 44afde0 cond_resched 3.56 35.57 33.05 0 35.64
6.12 44afde0 cond_resched 4.84 46.84 37.38 2 37.27
6.12 44afde0 cond_resched 4.85 44.35 35.96 4 36.18
6.1 0945b08 as-is 11.04 60.91 52.96 53 51.42
6.1 0945b08 as-is 10.34 58.92 47.77 51 41.71
6.1 0945b08 cond_resched 3.55 47.25 32.05 1 31.17
6.1 0945b08 cond_resched 5.13 66.59 39.98 5 32.15
6.1 0945b08 as-is 9.56 52.37 44.83 34 44.90
6.1 0945b08 as-is 9.93 66.34 44.10 30 44.11
6.1 0945b08 cond_resched 2.49 37.38 31.99 0 36.58
6.1 0945b08 cond_resched 2.74 46.28 30.11 2 28.21
6.12 0945b08 as-is 10.17 57.54 51.61 42 51.69
6.12 0945b08 as-is 10.58 62.02 49.31 53 58.58
6.12 0945b08 cond_resched 3.12 55.95 32.31 1 28.34
6.12 0945b08 cond_resched 3.46 42.19 32.86 2 33.40
6.12-rt 0945b08 as-is 1.63 31.85 28.81 0 37.32
6.12-rt 0945b08 as-is 2.77 32.75 31.82 0 25.30
6.12-rt 0945b08 cond_resched 2.04 37.71 31.72 0 34.14
6.12-rt 0945b08 cond_resched 2.37 35.29 30.24 0 27.37
EOF
cat <<'EOF'

44afde0 is the library with a mutex as its board lock, 0945b08 the one with the
sleeping semaphore; the busy wait is the same in both. With the scheduling point,
the spread under load falls to near what an idle guest shows (16 boards idle, in
three full runs of the same day: stdev 0.6 to 1.7 ms, worst 28 to 33 ms; a fourth,
on a host at load 24, gave 14.6 ms and 219 ms): the tick's worker gets the CPU at
the next 1 ms boundary instead of after the whole wait. The peer's
bare delayed work in the same guests is held up by the busy wait too, and gains from
the variant too: the delay is the busy wait's, on whatever work shares its CPU. Single worst
periods move with the host's load in either build (111 ms once, on the busiest host).
In each batch where both builds ran side by side, their load processes completed as
many controller reads (within 4%), so the yield costs the commands no throughput.
On PREEMPT_RT the busy wait is preemptible already: there the library as it is keeps
the loaded tick as steady as an idle one, and the variant changes nothing
(`cond_resched()` does nothing on a fully preemptible kernel).
The recommendation to the library: call `cond_resched()` between the 1 ms waits.

EOF

# ---- the controller's wait, busy and asleep: before and after ----
# Two runs of scripts/bench's steps, kept here as measured.
cat <<'EOF'
## The controller's wait: busy, then asleep (2026-12-19)

The library's 20 ms between a controller request and its reply became a sleep on a
high-resolution timer (`usleep_range(20000, 20625)`), and the board lock a mutex.
Measured with the steps of `scripts/bench` (`KELO_KVER=6.1.0-59-amd64`,
`KELO_BENCH_LOCK_KERNELS=one`, 33 s per tick configuration), once on the tree
before the change (c0b5f5e, "before run") and once after it, whose contention
guests ran c0b5f5e beside it at the same time (`KELO_BENCH_BEFORE=c0b5f5e`, "after
run"). The host (15 CPUs) was busy with other work in both: load average 14 to 19
as the phases started. CPU per command: the contention guest's lone caller, its
CPU over three controller-information reads divided by three.

| figure | before run: c0b5f5e | after run: c0b5f5e | after run: this tree |
|---|---:|---:|---:|
| CPU per controller-information command | 60.0 ms | 61.3 ms | 1.4 ms |
| controller-information command, wall (median of 31) | 60.2 ms | - | 64.9 ms |
| its three waits, request to reply (host's record) | 60.2 ms | - | 63.6 ms |
| two callers' CPU, three reads each at once | 364.9 ms | 385.0 ms | 9.9 ms |
| slowest of the two callers, wall | 365.3 ms | 374.3 ms | 388.6 ms |
| kick (mode 98) while another process scans: median / p99 / max | 25.2 / 195.7 / 437.1 us | 20.8 / 57.8 / 266.6 us | 20.6 / 87.9 / 313.7 us |
| kick while another process reads the controller: median / p99 | 35.5 / 89.4 us | 22.3 / 52.9 us | 16.8 / 41.3 us |
| tick, 1 board under load: worst \|p - 1000\| | 33.9 ms | - | 33.3 ms |
| tick, 16 boards under load: worst / p99 \|p - 1000\| | 38.6 / 30.4 ms | - | 40.1 / 32.0 ms |
| tick, 1 board under load without controller reads: worst | 30.7 ms | - | 28.1 ms |

The commands' CPU falls from the whole wait to what the transfers and the log lines
cost: the waits no longer hold a CPU, a second caller of the board lock sleeps
behind an owner that sleeps, and the two callers together spend 10 ms of CPU
instead of 365 to 385 ms. The wait itself grows: each of the three lasts about
21.2 ms instead of 20.0 ms on this loaded host (the timer's slack of up to 625 us
and the wake-up of a guest vCPU under TCG), which the controller allows (it wants
at least 20 ms). The kick's latency under a scan or a controller read stays that
of an idle board: pin commands and kick modes take no lock. The loaded tick's
worst deviations stay within a few ms of the before run's on this busy host (the
worst is a single period); with the sleep the controller reads no longer compete
with the tick for its CPU at all.

EOF

# ---- footprint ----
F="$OUT/footprint/footprint.json"
if [ -s "$F" ]; then
	fj="$(tr -d '\n' <"$F")"
	mod="$(sed -n 's/.*"module": {\([^}]*\)}.*/\1/p' <<<"$fj")"
	sd="$(sed -n 's/.*"softdog": {\([^}]*\)}.*/\1/p' <<<"$fj")"
	lf="$(sed -n 's/.*"largest_frame": {\([^}]*\)}.*/\1/p' <<<"$fj")"
	dp="$(sed -n 's/.*"kelo_z7_r10_gpio_ioctl": {\([^}]*\)}.*/\1/p' <<<"$fj")"
	tk="$(sed -n 's/.*"kelo_work": {\([^}]*\)}.*/\1/p' <<<"$fj")"
	alloc="$(jfield "$fj" allocator_symbols)"
	cat <<EOF
## Footprint: tavo_lib_cx25821.ko against Debian's softdog.ko ($(jfield "$fj" kernel))

| module | text | data | bss |
|---|---:|---:|---:|
| tavo_lib_cx25821.ko | $(jfield "$mod" text) | $(jfield "$mod" data) | $(jfield "$mod" bss) |
| softdog.ko | $(jfield "$sd" text) | $(jfield "$sd" data) | $(jfield "$sd" bss) |

- Largest stack frame: $(jfield "$lf" bytes) bytes ($(jfield "$lf" function)).
- Deepest command path, the module's frames only: $(jfield "$dp" bytes) bytes: $(jfield "$dp" path).
- Tick: $(jfield "$tk" bytes) bytes: $(jfield "$tk" path).
- Undefined symbols: $(jfield "$fj" undefined_symbols) (softdog: $(jfield "$fj" softdog_undefined_symbols)); allocator symbols among them: ${alloc:-none}.

EOF
fi

echo 'Produced by: `scripts/bench` (user space, footprint and guest; `scripts/bench --no-guest` skips the guest).'
