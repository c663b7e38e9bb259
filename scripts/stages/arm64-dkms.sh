#!/bin/bash
# arm64 DKMS stage: the -dkms packages installed as an arm64 user installs
# them, in a qemu-system-aarch64 guest (TCG) on a bookworm arm64 root made
# by debootstrap (its second stage run natively in the guest, once; the
# root is kept as a tarball under KELO_CHROOT_CACHE). The guest has no
# network: the packages built here (dpkg-buildpackage -A) and what apt
# needs of the mirror for them and linux-headers-arm64 (fetched here by
# apt for arm64 into a local repository) are its only source. In the
# guest apt installs them, DKMS builds both modules with the guest's g++
# for the running kernel (Debian's arm64 6.1, the one linux-headers-arm64
# names), and the modules are loaded, boards bound and kelo (built here
# for arm64, static) run against them (tests/dkms/arm64/install.sh).
#
# Runs where the machine has 4 CPUs or more (the guest takes 4), or where
# KELO_ARM64_DKMS=1; KELO_ARM64_DKMS=0 skips it. Root only (debootstrap,
# the root's owners in the disk image).
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
. scripts/lib/kernel-cache.sh
. scripts/lib/arm64.sh
. scripts/lib/kmod.sh
. tests/shared/check.sh
phase() { echo "arm64-dkms: $* (at ${SECONDS} s)"; }

want="${KELO_ARM64_DKMS:-$([ "$(nproc)" -ge 4 ] && echo 1 || echo 0)}"
if [ "$want" != 1 ]; then
	echo "arm64-dkms: skipped: under 4 CPUs (KELO_ARM64_DKMS=1 runs it)"
	exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
	echo "arm64-dkms: skipped: debootstrap and the root's disk image need root"
	exit 0
fi
for tool in debootstrap qemu-system-aarch64 mkfs.ext4 dpkg-scanpackages cpio zstd; do
	command -v "$tool" > /dev/null || { echo "arm64-dkms: $tool missing (scripts/setup installs it)" >&2; exit 1; }
done

cache="${KELO_CHROOT_CACHE:-/var/cache/kelo-chroot}"
work="$root/build-arm64-dkms"
suite=bookworm
mirror="$(sed -n 's/^URIs: *\(http[^ ]*debian\)\/\{0,1\}$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)"
[ -n "$mirror" ] || mirror="$(sed -n 's/^deb  *\(http[^ ]*debian\)\/\{0,1\}  *bookworm .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n 1)"
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
security="${mirror%/debian}/debian-security"
mkdir -p "$cache" "$work"
exec 9> "$cache/arm64-dkms.lock"
flock 9

# The kernel: the one linux-headers-arm64 names now, from the arm64 kernels
# scripts/guest-kernel fetches (image, modules), and the cross compiler
# for kelo.
scripts/guest-kernel --fetch arm64
kver="$(apt-cache depends --no-recommends --no-suggests linux-headers-arm64:arm64 2>/dev/null |
	sed -n 's/^ *Depends: linux-headers-\([0-9].*-arm64\)\(:arm64\)\?$/\1/p' | head -n 1)"
kroot="$(arm64_lookup "$kver" || true)"
[ -n "$kroot" ] || { echo "arm64-dkms: linux-headers-arm64 names $kver, which scripts/guest-kernel has not fetched" >&2; exit 1; }
phase "kernel $kver"

# kelo for arm64, static, from the arm64 stage's build folder.
cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/lib/aarch64-linux-gnu.cmake" \
	-DKELO_ARM64_ROOT="$(arm64_root)" > "$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; exit 1; }
cmake --build build-arm64 -j"$(nproc)" --target kelo_static > "$work/kelo.log" 2>&1 ||
	{ tail -n 30 "$work/kelo.log" >&2; exit 1; }
kelo="$(find build-arm64/tools -name kelo_static -type f | head -n 1)"

# The -dkms packages of this tree (architecture all), from a clean copy.
version="$(dpkg-parsechangelog -S Version)"
upstream="${version#*:}"
upstream="${upstream%-*}"
rm -rf "$work/src" "$work/debs"
mkdir -p "$work/src/tree" "$work/debs"
git ls-files -z --cached --others --exclude-standard |
	while IFS= read -r -d '' f; do [ ! -e "$f" ] || printf '%s\0' "$f"; done |
	xargs -0 cp -P --parents -t "$work/src/tree"
phase "dpkg-buildpackage -A ($version)"
(cd "$work/src/tree" && dpkg-buildpackage -us -uc -A -d) > "$work/build.log" 2>&1 ||
	{ tail -n 30 "$work/build.log" >&2; exit 1; }
cp "$work"/src/*-dkms_*_all.deb "$work/debs/"
(cd "$work/debs" && dpkg-scanpackages -m . /dev/null > Packages 2> /dev/null)

# The base root: debootstrap's first stage here, its second in the guest.
base="$cache/$suite-arm64-min.tar.zst"
# make_initramfs: busybox, the drivers of the virtio disk and ext4, init.sh.
make_initramfs() {
	local fs="$work/initramfs" line ko
	rm -rf "$fs"
	mkdir -p "$fs"/{bin,dev,proc,sys,newroot,kmods}
	cp -L "$(arm64_root)/sysroot/bin/busybox" "$fs/bin/busybox"
	: > "$fs/kmods/order"
	for m in virtio_pci virtio_blk ext4; do modprobe -d "$kroot" -S "$kver" --show-depends "$m"; done | while read -r line; do
		ko="${line#insmod }"; ko="${ko%% *}"
		[ "$ko" != "$line" ] || continue
		base_ko="$(basename "$ko")"; base_ko="${base_ko%.xz}"; base_ko="${base_ko%.zst}"
		grep -qx "$base_ko" "$fs/kmods/order" && continue
		kmod_unpack "$ko" "$fs/kmods/$base_ko"
		echo "$base_ko" >> "$fs/kmods/order"
	done
	install -m 0755 tests/dkms/arm64/init.sh "$fs/init"
	(cd "$fs" && find . | cpio -o -H newc --quiet) > "$work/initramfs.cpio"
}
# boot DIR SCRIPT LOG [TAR]: DIR as the guest's root disk, SCRIPT as its
# /kelo/run.sh; the console in LOG; the root written to TAR if asked.
boot() {
	local dir="$1" img="$work/root.img" out=()
	install -D -m 0755 "$2" "$dir/kelo/run.sh"
	rm -f "$img"
	mkfs.ext4 -q -F -L kelo -d "$dir" "$img" 6G
	if [ -n "${4:-}" ]; then
		rm -f "$4"
		truncate -s 2G "$4"
		out=(-drive "file=$4,format=raw,if=none,id=out" -device virtio-blk-pci,drive=out)
	fi
	timeout --kill-after=10 "${KELO_ARM64_DKMS_TIMEOUT:-3000}" qemu-system-aarch64 -M virt -cpu max,pauth-impdef=on \
		-nodefaults -no-reboot -display none -monitor none -accel tcg,thread=multi -smp 4 -m 2G \
		-kernel "$kroot/boot/vmlinuz-$kver" -initrd "$work/initramfs.cpio" \
		-append "console=ttyAMA0 loglevel=3 panic=-1 maxcpus=1 rdinit=/init" \
		-drive "file=$img,format=raw,if=none,id=root" -device virtio-blk-pci,drive=root "${out[@]}" \
		-serial stdio < /dev/null | tr -d '\r' > "$3" || true
	rm -f "$img"
}
make_initramfs
if [ ! -s "$base" ] || [ -n "${KELO_CHROOT_REFRESH:-}" ]; then
	phase "debootstrap --foreign arm64 $suite from $mirror"
	first="$work/first"
	rm -rf "$first"
	mkdir -p "$cache/archives-arm64"
	debootstrap --foreign --arch=arm64 --variant=minbase --cache-dir="$cache/archives-arm64" \
		"$suite" "$first" "$mirror" > "$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
	phase "debootstrap's second stage in the guest"
	boot "$first" tests/dkms/arm64/second-stage.sh "$work/second-stage.log" "$work/root.tar"
	grep -q '^KELO-ARM64-RESULT rc=0$' "$work/second-stage.log" && grep -q '^KELO-ARM64-TAR rc=0$' "$work/second-stage.log" ||
		{ tail -n 40 "$work/second-stage.log" >&2; echo "FAILED: debootstrap's second stage in the arm64 guest" >&2; exit 1; }
	rm -rf "$first"
	mkdir -p "$first"
	tar -C "$first" -xf "$work/root.tar"
	rm -f "$work/root.tar" "$first/kelo/run.sh"
	cat > "$first/etc/apt/sources.list" <<-EOF2
	deb $mirror $suite main
	deb $mirror $suite-updates main
	deb $security $suite-security main
	EOF2
	tar -C "$first" --zstd -cf "$base.tmp" . && mv "$base.tmp" "$base"
	rm -rf "$first"
fi

# What apt in the guest will want: fetched here for arm64, with a package
# list of its own (an empty status: everything the packages need), so the
# machine's apt state is not touched.
phase "apt-get --download-only for arm64"
a="$work/apt"
rm -rf "$a"
mkdir -p "$a"/etc/{apt.conf.d,preferences.d,sources.list.d,trusted.gpg.d} "$a/state/lists/partial" "$a/cache/archives/partial"
: > "$a/status"
cat > "$a/etc/sources.list" <<EOF2
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite-updates main
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $security $suite-security main
deb [trusted=yes] file:$work/debs ./
EOF2
apt_arm64() {
	apt-get -q -o Dir::Etc="$a/etc" -o Dir::State="$a/state" -o Dir::State::status="$a/status" \
		-o Dir::Cache="$a/cache" -o APT::Architecture=arm64 -o APT::Architectures::=arm64 \
		-o Debug::NoLocking=true "$@"
}
apt_arm64 update > "$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
apt_arm64 install --download-only -y tavo-lib-cx25821-dkms kelo-simhost-dkms linux-headers-arm64 >> "$work/apt.log" 2>&1 ||
	{ tail -n 30 "$work/apt.log" >&2; exit 1; }

# The guest's root: the base, the kernel's modules (as linux-image would
# have put them), the local repository as its only source, and kelo.
phase "the guest's root"
g="$work/root"
rm -rf "$g"
mkdir -p "$g"
tar -C "$g" --zstd -xf "$base"
mkdir -p "$g/lib/modules" "$g/srv/kelo" "$g/kelo"
cp -a "$kroot/lib/modules/$kver" "$g/lib/modules/"
rm -f "$g/lib/modules/$kver/build" "$g/lib/modules/$kver/source"
cp "$a"/cache/archives/*.deb "$work"/debs/*.deb "$g/srv/kelo/"
(cd "$g/srv/kelo" && dpkg-scanpackages -m . /dev/null > Packages 2> /dev/null)
echo "deb [trusted=yes] file:/srv/kelo ./" > "$g/etc/apt/sources.list"
install -m 0755 "$kelo" "$g/usr/local/bin/kelo"
echo "$upstream" > "$g/kelo/version"
debs_in_repo=("$g"/srv/kelo/*.deb)
phase "the guest: apt install, DKMS, modprobe, kelo (${#debs_in_repo[@]} packages in its repository)"
t0=$SECONDS
boot "$g" tests/dkms/arm64/install.sh "$work/install.log"
echo "arm64-dkms: the guest ran $((SECONDS - t0)) s"
grep -E '^(ok|FAILED|KELO-ARM64)|^  (expected|actual|kelo info)' "$work/install.log" || true
grep -q '^KELO-ARM64-RESULT rc=0$' "$work/install.log" ||
	{ tail -n 60 "$work/install.log" >&2; echo "FAILED: the arm64 guest (console: $work/install.log)" >&2; fail=1; }
rm -rf "$g"
phase "done"
exit "$fail"
