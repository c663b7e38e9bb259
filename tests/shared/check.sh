# check.sh - sourced by the shell checks: check WHAT EXPECTED ACTUAL prints
# "ok: WHAT", or the two values, and then sets fail=1 for the script's exit.
fail=0
check() {
	if [ "$2" = "$3" ]; then
		echo "ok: $1"
	else
		printf 'FAILED: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3" >&2
		fail=1
	fi
}
