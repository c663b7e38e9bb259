#!/bin/bash
# SPDX-License-Identifier: GPL-2.0
#
# report.sh - the latest benchmark figures as Markdown, from the results
# that scripts/bench left in OUT (default build-bench). Prints to stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="${1:-build-bench}"

# A field of a flat JSON object: number or string.
jfield() { sed -n "s/.*\"$2\": \"\{0,1\}\([^,\"}]*\).*/\1/p" <<<"$1" | head -n1; }
# The objects of a JSON array of flat objects, one per line.
jrows() { sed 's/}, {/}\n{/g' <<<"$1"; }

cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)"
cat <<EOF
# Benchmarks

Latest figures, produced by \`scripts/bench\` on $(date -u +%Y-%m-%d) ($cpu, $(nproc) CPUs).
Every figure below comes from that run; the raw results are in \`build-bench/\`.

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
controller information, its three 20 ms busy waits).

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
	cat <<EOF

Keep-alive tick: gaps between a board's successive line-7 calls, from the host's
debugfs record; $(jfield "$gj" tick_seconds) s of kicking per configuration.
Under load, two processes issue commands to every board (pin reads, register field
sets, mode 98, the host's do-nothing ioctl and, unless marked otherwise, a
controller-information read every 32 rounds, which busy-waits 60 ms in the kernel).

| configuration | boards | periods | mean ms | mean - 1000 | stdev ms | min ms | max ms | worst \|p - 1000\| ms | most frequent |
|---|---:|---:|---:|---:|---:|---:|---:|---:|---|
EOF
	while read -r t; do
		[ -n "$t" ] || continue
		awk -v l="$(jfield "$t" label)" -v b="$(jfield "$t" boards)" -v br="$(jfield "$t" boards_requested)" \
			-v p="$(jfield "$t" periods)" -v m="$(jfield "$t" mean_ms)" -v s="$(jfield "$t" stdev_ms)" \
			-v lo="$(jfield "$t" min_ms)" -v hi="$(jfield "$t" max_ms)" -v w="$(jfield "$t" worst_dev_ms)" \
			-v mo="$(jfield "$t" mode_ms)" -v mc="$(jfield "$t" mode_count)" 'BEGIN {
			printf("| %s | %s | %d | %.3f | %+.3f | %.3f | %.3f | %.3f | %.3f | %d ms (%d of %d) |\n",
			       l, (b == br ? b : b " (of " br " asked)"), p, m, m - 1000, s, lo, hi, w, mo, mc, p)
		}'
	done < <(sed 's/}, {"kind": "tick"/}\n{"kind": "tick"/g' <<<"$ticks" | sed 's/"beyond_40ms": \[[^]]*\]/"beyond_40ms": []/')
	wheel="$(sed -n 's/^ "wheel": "\(.*\)",$/\1/p' "$G")"
	cat <<EOF

Reading the tick figures: the tick re-arms itself 1000 ms after its own run, so its
period is 1000 ms plus the run, the workqueue's delay and the rounding of the
kernel's timer wheel, which files a timer due 1000 ms ahead in a bucket several
jiffies wide and fires it at the bucket's end (${wheel:-HZ unknown}).
Under load, the controller-information reads busy-wait 60 ms in the kernel with no
scheduling point, and a tick due on that CPU waits for them: compare the load rows
with the one whose load has no controller reads.
EOF
	echo
fi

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
