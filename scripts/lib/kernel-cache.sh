# kernel-cache.sh - sourced by the guest scripts: the cache of the debug
# guest kernels that scripts/debug-kernel builds. Every function prints its
# result on stdout and its progress on stderr.

kcache_src_pkg=linux-source-6.12
kcache_src_tar=/usr/src/linux-source-6.12.tar.xz
# Bumped when the way a kernel is built changes, so that old builds are
# not taken for new ones.
kcache_recipe=1
kcache_fragments="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../kernels" && pwd)"

kcache_root() {
	local dir="${KELO_KERNEL_CACHE:-/var/cache/kelo-kernels}"
	if [ -z "${KELO_KERNEL_CACHE:-}" ] && ! { mkdir -p "$dir" && [ -w "$dir" ]; } 2>/dev/null; then
		dir="${XDG_CACHE_HOME:-$HOME/.cache}/kelo-kernels"
	fi
	mkdir -p "$dir" && echo "$dir"
}

kcache_names() {
	local f
	for f in "$kcache_fragments"/*.config; do
		f="$(basename "$f" .config)"
		[ "$f" = guest ] || echo "$f"
	done
}

kcache_src_version() {
	dpkg-query -W -f='${Version}' "$kcache_src_pkg" 2>/dev/null
}

# The folder of kernel NAME: named after the name, the source version and
# a hash of everything the build depends on.
kcache_dir() {	# name
	local name="$1" ver key
	[ -f "$kcache_fragments/$name.config" ] || {
		echo "debug-kernel: no fragment kernels/$name.config (debug-kernel --names lists them)" >&2
		return 1
	}
	ver="$(kcache_src_version)" || {
		echo "debug-kernel: $kcache_src_pkg is not installed (scripts/setup installs it)" >&2
		return 1
	}
	key="$( { echo "recipe $kcache_recipe"; echo "source $kcache_src_pkg $ver"; "${CC:-gcc}" --version | head -n1
		cat "$kcache_fragments/guest.config" "$kcache_fragments/$name.config"; } | sha256sum | cut -c1-12)"
	echo "$(kcache_root)/$name-$ver-$key"
}

# The source, unpacked once per version beside the kernels built from it;
# builds go to folders of their own (O=), so it stays clean.
kcache_source() {
	local ver src
	ver="$(kcache_src_version)"
	src="$(kcache_root)/src-$ver"
	if [ ! -e "$src/.unpacked" ]; then
		echo "debug-kernel: unpacking $kcache_src_tar into $src" >&2
		rm -rf "$src"
		mkdir -p "$src"
		tar -xJf "$kcache_src_tar" -C "$src" --strip-components=1
		touch "$src/.unpacked"
	fi
	echo "$src"
}

# Every value the fragments ask for, checked in the merged configuration:
# kconfig drops an option whose dependencies are missing without a word.
kcache_check_config() {	# .config fragment...
	local config="$1" line opt val bad=0
	shift
	while IFS= read -r line; do
		case "$line" in (CONFIG_*=*) ;; (*) continue ;; esac
		opt="${line%%=*}" val="${line#*=}"
		if [ "$val" = n ]; then
			grep -q "^$opt=" "$config" || continue
		else
			grep -qxF "$line" "$config" && continue
		fi
		echo "debug-kernel: $opt: asked for $val, got: $(grep -E "^$opt=|^# $opt is not set" "$config" || echo absent)" >&2
		bad=1
	done < <(cat "$@")
	return $bad
}

kcache_build() {	# name jobs: prints the kernel's folder
	local name="$1" jobs="$2" dir src log start
	dir="$(kcache_dir "$name")" || return 1
	[ -e "$dir/done" ] && { echo "$dir"; return 0; }
	exec {lock}>"$(kcache_root)/.lock-$name"
	flock "$lock"
	if [ -e "$dir/done" ]; then
		exec {lock}>&-
		echo "$dir"
		return 0
	fi
	src="$(exec {srclock}>"$(kcache_root)/.lock-source"; flock "$srclock"; kcache_source)" || return 1
	rm -rf "$dir"
	mkdir -p "$dir/build"
	log="$dir/build.log"
	echo "debug-kernel: building $name in $dir with $jobs jobs (log: $log)" >&2
	start=$(date +%s)
	# Configured twice at most: once, on a 2-CPU machine under load, kconfig's
	# compiler probe for -fsanitize=thread was seen to fail and leave KCSAN
	# out, which the check below caught; the same probe passed again.
	local attempt
	for attempt in 1 2; do
		{
			make -C "$src" O="$dir/build" ARCH=x86_64 tinyconfig &&
			"$src/scripts/kconfig/merge_config.sh" -m -O "$dir/build" "$dir/build/.config" \
				"$kcache_fragments/guest.config" "$kcache_fragments/$name.config" &&
			make -C "$src" O="$dir/build" ARCH=x86_64 olddefconfig
		} > "$log" 2>&1 || { echo "debug-kernel: configuring $name failed; see $log" >&2; return 1; }
		kcache_check_config "$dir/build/.config" "$kcache_fragments/guest.config" \
			"$kcache_fragments/$name.config" && break
		if [ "$attempt" -eq 2 ]; then
			echo "debug-kernel: $name: the configuration lacks what the fragments ask for" >&2
			return 1
		fi
		echo "debug-kernel: $name: configuring again" >&2
	done
	# A fragment's "# kelo-make: VAR=VALUE..." lines go to the build's make.
	local make_vars
	make_vars="$(sed -n 's/^# kelo-make: //p' "$kcache_fragments/$name.config" | tr '\n' ' ')"
	local TIMEFORMAT="wall=%R user=%U sys=%S"
	# shellcheck disable=SC2086
	{ time make -C "$src" O="$dir/build" ARCH=x86_64 -j"$jobs" $make_vars all >> "$log" 2>&1; } 2> "$dir/build-time.raw" ||
		{ echo "debug-kernel: building $name failed; see $log" >&2; tail -n 20 "$log" >&2; return 1; }
	echo "$(cat "$dir/build-time.raw") jobs=$jobs cpus=$(nproc)" > "$dir/build-time"
	rm -f "$dir/build-time.raw"
	make -s -C "$dir/build" kernelrelease > "$dir/release"
	cp "$dir/build/arch/x86/boot/bzImage" "$dir/vmlinuz"
	cp "$dir/build/.config" "$dir/config"
	touch "$dir/done"
	# Builds of the same kernel from older fragments or sources are of no
	# further use: the cache keeps one per name.
	local old
	for old in "$(kcache_root)/$name"-*; do
		[ "$old" = "$dir" ] || rm -rf "$old"
	done
	exec {lock}>&-
	echo "debug-kernel: $name ($(cat "$dir/release")) built in $(( $(date +%s) - start )) s: $(cat "$dir/build-time")" >&2
	echo "$dir"
}

kcache_list() {
	local name dir
	for name in $(kcache_names); do
		dir="$(kcache_dir "$name" 2>/dev/null)" || continue
		[ -e "$dir/done" ] && cat "$dir/release"
	done
	return 0
}

# The folder of the debug kernel whose release is RELEASE, if built.
kcache_lookup() {	# release
	local name dir
	for name in $(kcache_names); do
		dir="$(kcache_dir "$name" 2>/dev/null)" || continue
		[ -e "$dir/done" ] && [ "$(cat "$dir/release")" = "$1" ] && { echo "$dir"; return 0; }
	done
	return 1
}
