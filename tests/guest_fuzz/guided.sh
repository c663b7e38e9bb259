#!/bin/bash
# guided.sh OUT KMOD PROGRAM [ARGS...]: boots the guest of tests/guest (the
# kernel KELO_KVER, which must have KCOV) with the modules in KMOD and runs
# the guided fuzz PROGRAM for KELO_GUEST_FUZZ_SECONDS (default 60) from the
# seed corpus in tests/guest_fuzz/corpus (or KELO_GUEST_FUZZ_CORPUS, a file
# or a folder of files), with ARGS passed on (--replay, --random);
# KELO_GUEST_FUZZ_SEED repeats a run's random choices.
#
# Afterwards, in OUT: new-corpus/ the programs the run kept, one file each,
# named by their hash (copy one into corpus/ to keep it in the tree);
# crash-N/ when the guest failed, its console log and the last programs
# that ran (last-programs.txt, in their order), last.txt the very last as
# a program file that replays alone
# (KELO_GUEST_FUZZ_CORPUS=OUT/crash-N/last.txt guided.sh ... --replay);
# kcov.txt the coverage of each module's text, unreached.txt the points of
# the library module that no program reached (with their source lines,
# by addr2line, when KELO_GUEST_FUZZ_LINES=1).
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/{/SPDX/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
[ $# -ge 3 ] || { echo "usage: $0 OUT KMOD PROGRAM [--replay | --random] (--help tells more)" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$1" kmod="$2" program="$3"
shift 3
eval "$("$root/scripts/guest-kernel")"
seconds="${KELO_GUEST_FUZZ_SECONDS:-60}"
seed="${KELO_GUEST_FUZZ_SEED:-$(date +%s)}"
corpus_src="${KELO_GUEST_FUZZ_CORPUS:-$here/corpus}"
timeout=$(( ${seconds%.*} + 400 ))
smp=4
[ "$(nproc)" -ge 4 ] || smp=2
mkdir -p "$out"
# A run's folder holds that run's findings only.
rm -rf "$out"/crash-* "$out/kmod-g" "$out/unreached.txt"
corpus="$out/corpus.txt"
if [ -d "$corpus_src" ]; then
	for f in "$corpus_src"/*; do cat "$f"; echo "---"; done > "$corpus"
else
	cp "$corpus_src" "$corpus"
fi
echo "guided_fuzz: $KVER, $seconds s, seed $seed (KELO_GUEST_FUZZ_SEED=$seed makes the same random choices again), corpus $corpus_src"
status=0
"$root/scripts/guest-run" --out "$out" --kmod "$kmod" --test "$program" --add "$corpus:kelo-fuzz-corpus" \
	--smp "$smp" --timeout "$timeout" --append "panic_on_warn=1 oops=panic" -- \
	--seconds="$seconds" --seed="$seed" --gtest_color=no "$@" || status=$?
console="$out/console.log"
grep -E '^(KELO-FUZZ: |KELO-FUZZ-PROGRESS |guided_fuzz: )' "$console" || true

rm -rf "$out/new-corpus"
mkdir -p "$out/new-corpus"
sed -n 's/^KELO-FUZZ-NEW //p' "$console" | while IFS= read -r p; do
	printf '%s\n' "$p" | tr ';' '\n' > "$out/new-corpus/tmp"
	mv "$out/new-corpus/tmp" "$out/new-corpus/$(sha1sum < "$out/new-corpus/tmp" | cut -c1-12).txt"
done
echo "guided_fuzz: $(find "$out/new-corpus" -name '*.txt' | wc -l) programs kept in $out/new-corpus"

if [ "$status" -ne 0 ]; then
	n=1
	while [ -e "$out/crash-$n" ]; do n=$((n + 1)); done
	crash="$out/crash-$n"
	mkdir -p "$crash"
	cp "$console" "$crash/console.log"
	# The programs that ran last, in their order: a fault may show in the
	# program after the one that caused it; the file replays them all.
	grep '^KELO-FUZZ-RUN ' "$console" | tail -n 5 | sed 's/^KELO-FUZZ-RUN //' |
		awk '{ gsub(";", "\n"); print; print "---" }' > "$crash/last-programs.txt"
	grep '^KELO-FUZZ-RUN ' "$console" | tail -n 1 | sed 's/^KELO-FUZZ-RUN //' | tr ';' '\n' > "$crash/last.txt"
	echo "guided_fuzz: FAILED; console log and the last programs in $crash (replay: KELO_GUEST_FUZZ_CORPUS=$crash/last.txt $0 OUT KMOD PROGRAM --replay)"
fi

if grep -q '^KELO-FUZZ-COV ' "$console"; then
	# The source lines (KELO_GUEST_FUZZ_LINES=1, as scripts/guest-fuzz
	# sets): the guest kernels have no debug information, so the library
	# is built again with it (-g), which leaves its code as it is; checked,
	# byte for byte, before its lines are taken.
	lines_ko="$kmod/tavo_lib_cx25821/tavo_lib_cx25821.ko"
	if [ "${KELO_GUEST_FUZZ_LINES:-0}" = 1 ] && KCFLAGS=-g KELO_KVER="$KVER" "$root/scripts/guest-kbuild" "$out/kmod-g" > "$out/kmod-g.log" 2>&1; then
		text() { objcopy -O binary -j .text "$1" /dev/stdout | sha1sum; }
		if [ "$(text "$lines_ko")" = "$(text "$out/kmod-g/tavo_lib_cx25821/tavo_lib_cx25821.ko")" ]; then
			lines_ko="$out/kmod-g/tavo_lib_cx25821/tavo_lib_cx25821.ko"
		else
			echo "guided_fuzz: the library built with -g has other code; no source lines" >&2
		fi
	fi
	"$here/kcov_report.py" --unreached "$out/unreached.txt" --lines "$lines_ko" \
		"$kmod/tavo_lib_cx25821/tavo_lib_cx25821.ko" \
		"$kmod/tavo_lib_cx25821/kelo_gpio.o" < "$console" | tee "$out/kcov.txt"
	"$here/kcov_report.py" "$kmod/kelo_simhost/kelo_simhost.ko" \
		"$kmod/kelo_simhost/simhost_model.o" < "$console" | sed 's/^kcov: /kcov: host: /' | tee -a "$out/kcov.txt" | grep 'module .text'
fi
exit $status
