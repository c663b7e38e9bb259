# kmod.sh - sourced by the guest scripts: module files and module build
# folders.

# kmod_unpack SRC DEST: a module file as insmod takes it, whatever Debian
# compressed it with (6.12 ships .ko.xz).
kmod_unpack() {
	case "$1" in
	(*.xz) xz -dc "$1" > "$2" ;;
	(*.zst) zstd -qdc "$1" > "$2" ;;
	(*.gz) gzip -dc "$1" > "$2" ;;
	(*) cp "$1" "$2" ;;
	esac
}

# kmod_link_tree SRC DIR: DIR as a module folder for kbuild's M=, holding
# symbolic links to SRC's Kbuild and C files. Kbuild writes its objects
# beside the sources it finds in M=, so the source tree stays clean; the
# Kbuild files find the rest of their sources through the links.
kmod_link_tree() {
	local f
	mkdir -p "$2"
	for f in "$1"/Kbuild "$1"/*.c; do
		ln -sfn "$f" "$2/$(basename "$f")"
	done
}
