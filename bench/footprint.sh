#!/bin/bash
# SPDX-License-Identifier: GPL-2.0
#
# footprint.sh - what the module costs in memory: its text, data and bss
# against Debian's softdog.ko, the largest stack frame of any of its
# functions, the deepest stack path from each entry, and the kernel symbols
# it needs (no allocator among them); and against softdog and gpio-mockup
# together (the board's faces are a watchdog driver and a gpio driver),
# gpio-mockup built now from Debian's linux-source (bench/gpio_mockup.sh),
# less our stand-in for its simulated interrupts. The module's bss is all
# static: what it holds with no board bound.
#
# Usage: bench/footprint.sh [OUTDIR]    (default build-bench/footprint)
# Builds tavo_lib_cx25821.ko with kbuild into OUTDIR/kmod (the sources stay
# untouched), with gcc's -fstack-usage and -fcallgraph-info=su, and writes
# OUTDIR/footprint.json beside the printed table.
# The kernel: KDIR, else KELO_KVER (a release or a role), else the guest
# scripts' default (scripts/guest-kernel).
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/{/SPDX/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
[[ "${1:-}" != -* ]] || { echo "usage: $0 [OUTDIR] (--help tells more)" >&2; exit 2; }
cd "$(dirname "$0")/.."
ROOT="$PWD"
OUT="$(mkdir -p "${1:-build-bench/footprint}" && cd "${1:-build-bench/footprint}" && pwd)"
LIB="$ROOT/cx25821_lib/tavo_lib_cx25821"
prog=footprint.sh

# The kernel: KDIR, else the guest kernel (scripts/guest-kernel: KELO_KVER,
# else the newest that is not PREEMPT_RT), so that the figures and the guest
# benchmark's are of one kernel.
if [ -z "${KDIR:-}" ]; then
	eval "$("$ROOT/scripts/guest-kernel")"
fi
[ -d "$KDIR" ] || { echo "$prog: no kernel build folder (install linux-headers-amd64)" >&2; exit 1; }
KVER="$(basename "$(dirname "$KDIR")")"

# ---- the module, built out of tree with stack usage and call graphs ----
KMOD="$OUT/kmod"
rm -rf "$KMOD"
mkdir -p "$KMOD"
ln -s "$LIB/Kbuild" "$KMOD/Kbuild"
for f in "$LIB"/*.c; do
	ln -s "$f" "$KMOD/$(basename "$f")"
done
eval "kbuild_args=($(make -s -C "$LIB" kbuild-args))"
if ! make -s -C "$KDIR" M="$KMOD" "${kbuild_args[@]}" KCFLAGS="-fstack-usage -fcallgraph-info=su" modules \
	>"$OUT/kbuild.log" 2>&1; then
	cat "$OUT/kbuild.log" >&2
	echo "$prog: the module did not build" >&2
	exit 1
fi
KO="$KMOD/tavo_lib_cx25821.ko"

# ---- the peer: Debian's softdog, decompressed where it ships compressed ----
SOFTDOG_SRC="$(ls /lib/modules/"$KVER"/kernel/drivers/watchdog/softdog.ko* 2>/dev/null | head -n1 || true)"
if [ -z "$SOFTDOG_SRC" ]; then
	SOFTDOG_SRC="$(ls /lib/modules/6.1.*-amd64/kernel/drivers/watchdog/softdog.ko* 2>/dev/null | head -n1 || true)"
fi
[ -n "$SOFTDOG_SRC" ] || { echo "$prog: softdog.ko not found (install linux-image-amd64)" >&2; exit 1; }
SOFTDOG="$OUT/softdog.ko"
. "$ROOT/scripts/lib/kmod.sh"
kmod_unpack "$SOFTDOG_SRC" "$SOFTDOG"

size_of() {	# file -> "text data bss"
	size "$1" | awk 'NR == 2 { print $1, $2, $3 }'
}
read -r k_text k_data k_bss <<<"$(size_of "$KO")"
read -r s_text s_data s_bss <<<"$(size_of "$SOFTDOG")"
"$ROOT/bench/gpio_mockup.sh" "$KVER" "$OUT/gpio_mockup" >/dev/null
read -r m_text m_data m_bss <<<"$(size_of "$OUT/gpio_mockup/gpio_mockup_bench.ko")"
read -r x_text x_data x_bss <<<"$(size_of "$OUT/gpio_mockup/kelo_irq_sim_standin.o")"
m_text=$((m_text - x_text)) m_data=$((m_data - x_data)) m_bss=$((m_bss - x_bss))
b_text=$((s_text + m_text)) b_data=$((s_data + m_data)) b_bss=$((s_bss + m_bss))
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf("%.2f", b ? a / b : 0) }'; }

# ---- stack: the largest frame, and the deepest path from each entry ----
# .su lines: file:line:col:function<TAB>bytes<TAB>qualifier
SU_FILES=("$KMOD"/kelo_*.su)
frames="$(cat "${SU_FILES[@]}" | awk -F'\t' '{ n = $1; sub(/^[^:]*:[0-9]+:[0-9]+:/, "", n); print $2 "\t" n }' |
	sort -t$'\t' -k1,1nr)"
largest_bytes="$(head -n1 <<<"$frames" | cut -f1)"
# Every function with the largest frame, by its name alone.
largest_fn="$(awk -F'\t' -v b="$largest_bytes" '$1 == b { n = $2; sub(/\(.*/, "", n); sub(/.* /, "", n); sub(/.*::/, "", n); print n }' <<<"$frames" | tr '\n' ' ')"
largest_fn="${largest_fn% }"
not_static="$(cat "${SU_FILES[@]}" | awk -F'\t' '$3 != "static"' | wc -l)"

# The command handlers are the functions the command table names: each
# row's copy in, work and copy out.
handlers="$(sed -n '/kelo_cmd_tbl\[\] = {/,/};/p' "$LIB/kelo_gpio.cpp" |
	grep -o '{ KELO_[A-Z0-9_]*,[^}]*}' | grep -o 'kelo_[a-z0-9_]*' | sort -u | tr '\n' ' ')"
[ -n "$handlers" ] || { echo "$prog: no command table found in kelo_gpio.cpp" >&2; exit 1; }
entries="kelo_z7_r10_gpio_ioctl kelo_work kelo_z7_r10_init kelo_z7_r10_remove"
paths="$(awk -v handlers="$handlers" -v entries="$entries" -v dispatcher=kelo_z7_r10_gpio_ioctl \
	-f bench/stack_paths.awk "$KMOD"/kelo_*.ci)"
if grep -q '^missing' <<<"$paths"; then
	echo "$prog: call graph incomplete:" >&2
	grep '^missing' <<<"$paths" >&2
	exit 1
fi
path_bytes() { awk -v e="$1" '$1 == "path" && $2 == e { print $3 }' <<<"$paths"; }
path_text() { awk -v e="$1" '$1 == "path" && $2 == e { $1 = $2 = $3 = ""; sub(/^ +/, ""); print }' <<<"$paths"; }
cmd_deepest="$(path_bytes kelo_z7_r10_gpio_ioctl)"

# ---- kernel symbols needed; no allocator among the C++ objects' ----
# (the glue allocates each bound board's framework registrations)
undef="$(nm -u "$KO" | awk '{ print $2 }')"
cxx_undef="$(for o in "$KMOD"/kelo_gpio.o "$KMOD"/kelo_faces.o; do nm -u "$o"; done | awk '{ print $2 }')"
undef_count="$(wc -l <<<"$undef")"
softdog_undef_count="$(nm -u "$SOFTDOG" | wc -l)"
alloc_re='^(__)?(kmalloc|kzalloc|kcalloc|krealloc|kfree|kvmalloc|kvfree|vmalloc|vzalloc|vfree|kmem_cache_|__get_free_page|free_pages|alloc_pages|__alloc_pages|devm_k|kmalloc_|__kmalloc)'
allocators="$(grep -E "$alloc_re" <<<"$cxx_undef" | tr '\n' ' ' || true)"

# ---- report ----
printf '\n== footprint: %s (kernel %s)\n' "${KO#"$ROOT"/}" "$KVER"
printf '%-26s %8s %8s %8s %8s\n' "module" text data bss total
printf '%-26s %8d %8d %8d %8d\n' tavo_lib_cx25821.ko "$k_text" "$k_data" "$k_bss" $((k_text + k_data + k_bss))
printf '%-26s %8d %8d %8d %8d\n' softdog.ko "$s_text" "$s_data" "$s_bss" $((s_text + s_data + s_bss))
printf '%-26s %8d %8d %8d %8d\n' gpio-mockup.ko "$m_text" "$m_data" "$m_bss" $((m_text + m_data + m_bss))
printf '%-26s %8d %8d %8d %8d\n' "softdog + gpio-mockup" "$b_text" "$b_data" "$b_bss" $((b_text + b_data + b_bss))
printf '%-26s %8s %8s %8s %8s\n' "ratio to the two" "$(ratio "$k_text" "$b_text")" "$(ratio "$k_data" "$b_data")" \
	"$(ratio "$k_bss" "$b_bss")" "$(ratio $((k_text + k_data + k_bss)) $((b_text + b_data + b_bss)))"
printf '\nlargest stack frame: %s bytes: %s (frames not static: %s)\n' "$largest_bytes" "$largest_fn" "$not_static"
printf 'largest objects in data and bss:\n'
objects="$(nm -S --size-sort "$KO" | awk '$3 ~ /^[bBdD]$/ { printf("%s %d %s\n", $4, strtonum_hex($2), $3 ~ /[bB]/ ? "bss" : "data") }
	function strtonum_hex(h,    i, c, v) { v = 0; h = tolower(h); for (i = 1; i <= length(h); i++) { c = index("0123456789abcdef", substr(h, i, 1)) - 1; v = v * 16 + c } return v }' |
	sort -k2,2nr | head -n6)"
awk '{ printf("  %-28s %6d  %s\n", $1, $2, $3) }' <<<"$objects"
printf 'deepest stack path, module frames only (kernel callees not counted):\n'
printf '  %-42s %6s  %s\n' entry bytes path
while read -r tag entry bytes rest; do
	[ "$tag" = path ] || continue
	printf '  %-42s %6s  %s\n' "$entry" "$bytes" "$rest"
done <<<"$paths"
printf '\nundefined symbols: %s (softdog: %s)\n' "$undef_count" "$softdog_undef_count"
tr '\n' ' ' <<<"$undef" | fold -s -w 100 | sed 's/^/  /'
echo
if [ -n "$allocators" ]; then
	printf 'allocator symbols of the C++ objects: FOUND: %s\n' "$allocators"
else
	printf 'allocator symbols of the C++ objects: none (kmalloc, kfree, vmalloc, __kmalloc, kmem_cache_* and kin)\n'
fi

# ---- the same module for arm64, on every arm64 kernel fetched ----
# (scripts/guest-kernel --fetch arm64), beside that kernel's softdog.ko.
arm64_json=""
arm64_kernels="$("$ROOT/scripts/guest-kernel" --list arm64)"
printf '\n== footprint on arm64\n'
if [ -z "$arm64_kernels" ]; then
	echo "no arm64 kernel fetched (scripts/guest-kernel --fetch arm64)"
else
	printf '%-34s %8s %8s %8s %8s %10s\n' "tavo_lib_cx25821.ko on" text data bss total "/softdog"
fi
for ver in $arm64_kernels; do
	out="$OUT/arm64/$ver"
	KELO_KVER="$ver" "$ROOT/scripts/guest-kbuild" "$out" >"$OUT/kbuild-$ver.log" 2>&1 ||
		{ cat "$OUT/kbuild-$ver.log" >&2; echo "$prog: the module did not build for $ver" >&2; exit 1; }
	a64_root="$(KELO_KVER="$ver" "$ROOT/scripts/guest-kernel" | sed -n 's/^KROOT=//p')"
	a64_dog_src="$(ls "$a64_root/lib/modules/$ver/kernel/drivers/watchdog/softdog.ko"* | head -n1)"
	kmod_unpack "$a64_dog_src" "$out/softdog.ko"
	read -r a_text a_data a_bss <<<"$(size_of "$out/tavo_lib_cx25821/tavo_lib_cx25821.ko")"
	read -r d_text d_data d_bss <<<"$(size_of "$out/softdog.ko")"
	printf '%-34s %8d %8d %8d %8d %10s\n' "$ver" "$a_text" "$a_data" "$a_bss" $((a_text + a_data + a_bss)) \
		"$(ratio $((a_text + a_data + a_bss)) $((d_text + d_data + d_bss)))"
	arm64_json="$arm64_json${arm64_json:+, }\"$ver\": {\"module\": {\"text\": $a_text, \"data\": $a_data, \"bss\": $a_bss}, \"softdog\": {\"text\": $d_text, \"data\": $d_data, \"bss\": $d_bss}}"
done

json_str() { sed 's/\\/\\\\/g; s/"/\\"/g' <<<"$1"; }
{
	printf '{\n'
	printf '  "kernel": "%s",\n' "$KVER"
	printf '  "module": {"text": %d, "data": %d, "bss": %d},\n' "$k_text" "$k_data" "$k_bss"
	printf '  "softdog": {"text": %d, "data": %d, "bss": %d},\n' "$s_text" "$s_data" "$s_bss"
	printf '  "gpio_mockup": {"text": %d, "data": %d, "bss": %d},\n' "$m_text" "$m_data" "$m_bss"
	printf '  "largest_objects": [%s],\n' "$(awk '{ printf("%s{\"name\": \"%s\", \"bytes\": %d, \"section\": \"%s\"}", NR > 1 ? ", " : "", $1, $2, $3) }' <<<"$objects")"
	printf '  "largest_frame": {"bytes": %d, "function": "%s"},\n' "$largest_bytes" "$(json_str "$largest_fn")"
	printf '  "frames_not_static": %d,\n' "$not_static"
	printf '  "deepest_path": {\n'
	first=1
	while read -r tag entry bytes rest; do
		[ "$tag" = path ] || continue
		[ $first = 1 ] || printf ',\n'
		first=0
		printf '    "%s": {"bytes": %d, "path": "%s"}' "$entry" "$bytes" "$(json_str "$rest")"
	done <<<"$paths"
	printf '\n  },\n'
	printf '  "undefined_symbols": %d,\n' "$undef_count"
	printf '  "softdog_undefined_symbols": %d,\n' "$softdog_undef_count"
	printf '  "allocator_symbols": "%s",\n' "$(json_str "${allocators% }")"
	printf '  "arm64": {%s}\n' "$arm64_json"
	printf '}\n'
} >"$OUT/footprint.json"

[ -z "$allocators" ] || exit 1
[ -n "$cmd_deepest" ]
