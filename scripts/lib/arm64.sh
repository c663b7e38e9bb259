# arm64.sh - sourced by the guest scripts: Debian's arm64 kernels, the
# cross compiler and the guest's arm64 programs, unpacked from Debian's
# packages into the kernel cache (kernel-cache.sh) on this amd64 machine.
#
# Nothing here is installed with dpkg: an arm64 linux-image would pull in
# arm64 kmod and initramfs-tools and run the machine's kernel hooks (DKMS
# among them) for a kernel this machine cannot run, and Debian's
# gcc-12-aarch64-linux-gnu conflicts with gcc-multilib, which the 32-bit
# programs need. apt fetches the packages (scripts/setup adds the arm64
# architecture to apt's indexes) and dpkg-deb unpacks them:
#   arm64/VERSION/root  linux-image-VERSION, linux-headers-VERSION, its
#                       -common and Debian's amd64 linux-kbuild (Multi-Arch:
#                       foreign: the host's fixdep and modpost serve the
#                       arm64 headers); modules.dep made by depmod -b
#   arm64/toolchain     gcc-12- and g++-12-aarch64-linux-gnu, and
#                       gcc-12-arm-linux-gnueabihf for the 32-bit (AArch32)
#                       guest program; the rest of the cross toolchains
#                       (binutils, cc1, libgcc, libc, libstdc++), which
#                       conflicts with nothing, is installed by
#                       scripts/setup and linked in
#   arm64/sysroot       the guest's programs (busybox-static, i2c-tools,
#                       gpiod, wdctl of util-linux, the watchdog daemon and
#                       their libraries) and what the guest
#                       programs' CMake build links (GoogleTest, Google
#                       Benchmark, libedit: Debian's arm64 -dev packages)
# Every function prints its result on stdout and its progress on stderr.

arm64_kernel_metas="linux-image-arm64 linux-image-6.12-arm64"
arm64_sysroot_pkgs="busybox-static i2c-tools libi2c0 gpiod libgpiod2
	util-linux libsmartcols1 watchdog
	libgtest-dev libgmock-dev libbenchmark-dev libbenchmark1debian libedit-dev libedit2"
arm64_toolchain_pkgs="gcc-12-aarch64-linux-gnu g++-12-aarch64-linux-gnu gcc-12-arm-linux-gnueabihf"
arm64_triplet=aarch64-linux-gnu
arm64_triplet32=arm-linux-gnueabihf

arm64_root() { echo "$(kcache_root)/arm64"; }

# The cross compiler's folder of programs, for PATH.
arm64_toolchain_bin() { echo "$(arm64_root)/toolchain/usr/bin"; }

arm64_require_arch() {
	dpkg --print-foreign-architectures | grep -qx arm64 && return 0
	echo "arm64: apt has no arm64 packages (scripts/setup adds the architecture: dpkg --add-architecture arm64; apt-get update)" >&2
	return 1
}

# arm64_unpack DIR PACKAGE...: the packages' files under DIR, fetched by
# apt-get download (the package names as apt takes them, :arm64 included).
arm64_unpack() {
	local dir="$1" tmp deb
	shift
	tmp="$(mktemp -d)"
	( cd "$tmp" && apt-get download -q "$@" 2>&1 | grep -v "unsandboxed as root" >&2 ) || true
	for deb in "$tmp"/*.deb; do
		[ -e "$deb" ] || { echo "arm64: apt-get download $* fetched nothing" >&2; rm -rf "$tmp"; return 1; }
		dpkg-deb -x "$deb" "$dir"
	done
	[ "$(ls "$tmp"/*.deb | wc -l)" -eq $# ] || {
		echo "arm64: apt-get download $*: fetched $(ls "$tmp" | tr '\n' ' ')" >&2; rm -rf "$tmp"; return 1; }
	rm -rf "$tmp"
}

# The kernel versions the metapackages name now: 6.1.0-59-arm64 ...
arm64_current_versions() {
	local meta
	for meta in $arm64_kernel_metas; do
		apt-cache depends --no-recommends --no-suggests "$meta:arm64" 2>/dev/null |
			sed -n 's/^ *Depends: linux-image-\([0-9].*-arm64\)\(:arm64\)\?$/\1/p' | head -n1
	done
}

arm64_fetch_kernel() {	# version
	local ver="$1" dir root hdr common kbuild
	dir="$(arm64_root)/$ver"
	[ -e "$dir/done" ] && return 0
	echo "arm64: fetching linux-image-$ver and its headers into $dir" >&2
	rm -rf "$dir"
	root="$dir/root"
	mkdir -p "$root"
	hdr="linux-headers-$ver"
	# The headers' -common (arch all) and linux-kbuild (the host's), by the
	# names the arm64 headers depend on.
	common="$(apt-cache show "$hdr:arm64" | sed -n 's/^Depends:.*\(linux-headers-[^ ,]*-common\).*/\1/p' | head -n1)"
	kbuild="$(apt-cache show "$hdr:arm64" | sed -n 's/^Depends:.*\(linux-kbuild-[^ ,]*\).*/\1/p' | head -n1)"
	[ -n "$common" ] && [ -n "$kbuild" ] || { echo "arm64: $hdr:arm64: no -common or linux-kbuild among its dependencies" >&2; return 1; }
	arm64_unpack "$root" "linux-image-$ver:arm64" "$hdr:arm64" "$common" "$kbuild" || return 1
	# The headers' Makefile includes the -common one by its absolute path.
	sed -i "s#^include /usr/src/#include $root/usr/src/#" "$root/usr/src/$hdr/Makefile"
	ln -sfn "$root/usr/src/$hdr" "$root/lib/modules/$ver/build"
	depmod -b "$root" "$ver"
	[ -f "$root/boot/vmlinuz-$ver" ] && [ -f "$root/boot/config-$ver" ] && [ -f "$root/lib/modules/$ver/modules.dep" ] ||
		{ echo "arm64: $ver: no kernel image, configuration or module list after unpacking" >&2; return 1; }
	touch "$dir/done"
}

arm64_fetch_toolchain() {
	local dir f lib t
	dir="$(arm64_root)/toolchain"
	[ "$(cat "$dir/done" 2>/dev/null)" = "$arm64_toolchain_pkgs" ] && return 0
	echo "arm64: fetching $arm64_toolchain_pkgs into $dir" >&2
	rm -rf "$dir"
	mkdir -p "$dir"
	arm64_unpack "$dir" $arm64_toolchain_pkgs || return 1
	# cc1 (cpp-12-aarch64-linux-gnu), libgcc and the C and C++ libraries
	# are where the installed packages put them; the compiler looks for
	# them beside itself.
	for t in $arm64_triplet $arm64_triplet32; do
		lib="$dir/usr/lib/gcc-cross/$t/12"
		for f in /usr/lib/gcc-cross/$t/12/*; do
			[ -e "$lib/$(basename "$f")" ] || ln -s "$f" "$lib/"
		done
		ln -sfn "/usr/$t" "$dir/usr/$t"
		[ -x /usr/bin/$t-as ] && [ -e "$lib/cc1" ] ||
			{ echo "arm64: binutils-$t or cpp-12-$t is not installed (scripts/setup installs them)" >&2; return 1; }
	done
	echo "$arm64_toolchain_pkgs" > "$dir/done"
}

# A sysroot fetched for an older package list gets the packages added
# since, unpacked beside and merged in without replacing a file: guests
# that other builds run at the same time keep reading the same files.
arm64_fetch_sysroot() {
	local dir p pkgs=() have tmp
	dir="$(arm64_root)/sysroot"
	[ -e "$dir/done" ] && have="$(cat "$dir/done")" || { rm -rf "$dir"; have=""; }
	[ "$have" = "$arm64_sysroot_pkgs" ] && return 0
	for p in $arm64_sysroot_pkgs; do
		grep -qw -- "$p" <<< "$have" || pkgs+=("$p:arm64")
	done
	echo "arm64: fetching the guest's arm64 programs and libraries (${pkgs[*]}) into $dir" >&2
	mkdir -p "$dir"
	tmp="$(mktemp -d "$(arm64_root)/sysroot.XXXXXX")"
	arm64_unpack "$tmp" "${pkgs[@]}" && cp -an "$tmp/." "$dir/" || { rm -rf "$tmp"; return 1; }
	rm -rf "$tmp"
	echo "$arm64_sysroot_pkgs" > "$dir/done"
}

# Everything, for the kernels the metapackages name now; arm64 kernels of
# other versions are removed from the cache.
arm64_fetch() {
	local ver vers old
	arm64_require_arch || return 1
	vers="$(arm64_current_versions)"
	[ -n "$vers" ] || { echo "arm64: apt knows none of $arm64_kernel_metas for arm64 (apt-get update?)" >&2; return 1; }
	mkdir -p "$(arm64_root)"
	arm64_fetch_toolchain && arm64_fetch_sysroot || return 1
	for ver in $vers; do
		arm64_fetch_kernel "$ver" || return 1
	done
	for old in "$(arm64_root)"/*-arm64; do
		[ -d "$old" ] || continue
		grep -qxF "$(basename "$old")" <<< "$vers" || rm -rf "$old"
	done
}

# The fetched arm64 kernels; none is no error (the loop's status is its
# last test's, which pipefail would pass on).
arm64_list() {
	local d
	for d in "$(arm64_root)"/*-arm64; do
		[ -e "$d/done" ] || continue
		basename "$d"
	done | sort -V
}

# The folder of the arm64 kernel VERSION, if fetched.
arm64_lookup() {	# version
	local d
	d="$(arm64_root)/$1"
	[[ "$1" == *-arm64 ]] && [ -e "$d/done" ] && echo "$d/root"
}
