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

# A module's constructors: the entries of its .init_array, and the
# instrumentation's own (the compiler's local _sub_I_<priority>_<n>).
init_array_entries() {
	local size
	size="$(readelf -SW "$1" | sed -n 's/.* \.init_array *INIT_ARRAY *[0-9a-f]* [0-9a-f]* \([0-9a-f]*\) .*/\1/p')"
	echo $(( 0x${size:-0} / 8 ))
}
instrumentation_ctors() { nm "$1" | grep -cE ' t _sub_I_[0-9]+_[0-9]+$' || true; }
