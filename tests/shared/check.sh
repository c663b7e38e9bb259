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

# The library's entry points, and their version checksums as "CRC NAME"
# lines: those a Module.symvers exports, and those a module was linked with.
entry_points="kelo_z7_r10_gpio_ioctl kelo_z7_r10_init kelo_z7_r10_remove"
entry_point_crcs() { awk '{ print $1, $2 }' | grep -wE "$(echo "$entry_points" | tr ' ' '|')" | sort; }
exported_crcs() { entry_point_crcs < "$1"; }
wanted_crcs() { modprobe --dump-modversions "$1" | entry_point_crcs; }
