#!/bin/bash
# The Debian packages proven where Debian proves them, in chroots made by
# debootstrap from the release's mirror:
#  - built in a clean bookworm chroot with build-essential and nothing but
#    the Build-Depends, as a user, with the package's own tests;
#  - the previous version of debian/changelog (the tree of the commit that
#    last had it at the top) built there too, installed in a minimal chroot
#    with a kernel's headers, upgraded to this tree's packages and purged,
#    with nothing of them left behind;
#  - kelo-tools installed where a user kelo already has a group kelo;
#  - the autopkgtests of debian/tests/control, each in a fresh minimal
#    chroot with only its Depends installed (--no-install-recommends),
#    and the source package's Testsuite-Triggers taken from them.
#
# The base chroots are tarballs under KELO_CHROOT_CACHE (/var/cache/kelo-chroot),
# made once; so are the downloaded packages and the previous version's
# build. KELO_CHROOT_REFRESH=1 makes the tarballs again.
# KELO_CHROOT_DEBS=DIR runs only the autopkgtests, on the packages in DIR
# (another version's, say). Root only.
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/{/SPDX/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
[ $# -eq 0 ] || { echo "usage: $0 (no arguments; --help tells what it does)" >&2; exit 2; }
cd "$(dirname "$0")/../.."
root="$PWD"
cache="${KELO_CHROOT_CACHE:-/var/cache/kelo-chroot}"
work="$root/build-chroot"
suite=bookworm
jobs="$(nproc)"

if [ "$(id -u)" -ne 0 ]; then
	echo "debian-chroot: skipped: debootstrap and chroot need root"
	exit 0
fi
for tool in debootstrap zstd dpkg-scanpackages; do
	command -v "$tool" > /dev/null || { echo "debian-chroot: $tool missing (scripts/setup installs it)" >&2; exit 1; }
done

. tests/shared/check.sh
phase() { echo "debian-chroot: $* (at ${SECONDS} s)"; }

# The release's mirror as this machine has it (deb822 or one-line sources).
mirror="$(sed -n 's/^URIs: *\(http[^ ]*debian\)\/\{0,1\}$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)"
[ -n "$mirror" ] || mirror="$(sed -n 's/^deb  *\(http[^ ]*debian\)\/\{0,1\}  *bookworm .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n 1)"
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
security="${mirror%/debian}/debian-security"

mkdir -p "$cache/archives/partial" "$work"
# One run at a time shares the cache: apt locks the package cache it binds in.
exec 9> "$cache/lock"
flock 9
mounted=()
cleanup() {
	local m
	for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
		m="${mounted[$i]}"
		umount -l "$m" 2> /dev/null || true
	done
}
trap cleanup EXIT

# chroot_up DIR: proc, the shared package cache and the resolver.
chroot_up() {
	mount -t proc proc "$1/proc" && mounted+=("$1/proc")
	# Terminals, for the tests that drive the simulator's prompt in tmux.
	mount --bind /dev/pts "$1/dev/pts" && mounted+=("$1/dev/pts")
	mount --bind "$cache/archives" "$1/var/cache/apt/archives" && mounted+=("$1/var/cache/apt/archives")
	cp -L /etc/resolv.conf "$1/etc/resolv.conf"
}
in_root() {	# DIR command...
	local dir="$1"
	shift
	chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
		DEBIAN_FRONTEND=noninteractive "$@"
}
apt_in() {	# DIR apt-get arguments...
	local dir="$1"
	shift
	in_root "$dir" apt-get -q -o APT::Keep-Downloaded-Packages=true "$@"
}

# base NAME PACKAGES...: the tarball of a minbase chroot with PACKAGES.
base() {
	local name="$1" tar="$cache/$suite-$1.tar.zst" dir="$work/base-$1"
	shift
	if [ -s "$tar" ] && [ -z "${KELO_CHROOT_REFRESH:-}" ]; then
		return
	fi
	phase "debootstrap $suite ($name) from $mirror"
	rm -rf "$dir"
	debootstrap --variant=minbase --cache-dir="$cache/archives" $([ $# -eq 0 ] || echo "--include=$(IFS=,; echo "$*")") \
		"$suite" "$dir" "$mirror" > "$work/debootstrap-$name.log" 2>&1 ||
		{ tail -n 20 "$work/debootstrap-$name.log" >&2; exit 1; }
	cat > "$dir/etc/apt/sources.list" <<-EOF
	deb $mirror $suite main
	deb $mirror $suite-updates main
	deb $security $suite-security main
	EOF
	rm -f "$dir"/var/cache/apt/archives/*.deb
	tar -C "$dir" --zstd -cf "$tar.tmp" . && mv "$tar.tmp" "$tar"
	rm -rf "$dir"
}

# fresh NAME BASE: a chroot unpacked from a base tarball, with the package
# lists of today.
fresh() {
	local dir="$work/$1"
	[ ! -d "$dir" ] || { cleanup_dir "$dir"; }
	mkdir -p "$dir"
	tar -C "$dir" --zstd -xf "$cache/$suite-$2.tar.zst"
	chroot_up "$dir"
	apt_in "$dir" update > "$work/$1-update.log" 2>&1 || { cat "$work/$1-update.log" >&2; exit 1; }
}
cleanup_dir() {
	local m
	for m in var/cache/apt/archives dev/pts proc; do
		umount "$1/$m" 2> /dev/null || true
	done
	# Never remove through a mount: the package cache and /dev/pts are bound in.
	if grep -q " $1/" /proc/mounts; then
		echo "debian-chroot: $1 still has mounts; left in place" >&2
		exit 1
	fi
	rm -rf "$1"
}

# repo DIR DEBS...: the packages as an apt repository inside chroot DIR.
repo() {
	local dir="$1"
	shift
	mkdir -p "$dir/srv/kelo"
	cp "$@" "$dir/srv/kelo/"
	(cd "$dir/srv/kelo" && dpkg-scanpackages -m . /dev/null > Packages 2> /dev/null)
	echo "deb [trusted=yes] file:/srv/kelo ./" > "$dir/etc/apt/sources.list.d/kelo.list"
	apt_in "$dir" update > /dev/null 2>&1
}

base min
base build build-essential

version="$(dpkg-parsechangelog -S Version)"
previous="$(dpkg-parsechangelog -S Version -o 1 -c 1)"
upstream="${version#*:}"
upstream="${upstream%-*}"

# build NAME SOURCE_TREE OPTIONS OUT: dpkg-buildpackage -b in a fresh build
# chroot, as the user builder, after apt-get build-dep of the tree.
build() {
	local name="$1" tree="$2" options="$3" out="$4" dir="$work/$1" log
	log="$work/$name-build.log"
	fresh "$name" build
	in_root "$dir" useradd --create-home builder
	mkdir -p "$dir/home/builder/src"
	cp -a "$tree" "$dir/home/builder/src/tree"
	in_root "$dir" chown -R builder:builder /home/builder/src
	if ! apt_in "$dir" build-dep -y --no-install-recommends /home/builder/src/tree > "$log" 2>&1; then
		tail -n 30 "$log" >&2
		echo "FAILED: $name: apt-get build-dep" >&2
		exit 1
	fi
	phase "$name: dpkg-buildpackage -b (DEB_BUILD_OPTIONS=$options)"
	if ! in_root "$dir" setpriv --reuid=builder --regid=builder --init-groups \
		env HOME=/home/builder DEB_BUILD_OPTIONS="$options" \
		sh -c 'cd /home/builder/src/tree && dpkg-buildpackage -us -uc -b' >> "$log" 2>&1; then
		tail -n 60 "$log" >&2
		echo "FAILED: $name: dpkg-buildpackage (log: $log)" >&2
		exit 1
	fi
	mkdir -p "$out"
	cp "$dir"/home/builder/src/*.deb "$out/"
	cleanup_dir "$dir"
}

# ---- this tree, with its tests ----
src="$work/src"
rm -rf "$src"
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard |
	while IFS= read -r -d '' f; do [ ! -e "$f" ] || printf '%s\0' "$f"; done |
	xargs -0 cp -P --parents -t "$src"
debs_dir="${KELO_CHROOT_DEBS:-$work/debs}"
if [ -z "${KELO_CHROOT_DEBS:-}" ]; then
	rm -rf "$work/debs"
	build build-new "$src" "parallel=$jobs" "$work/debs"
	check "the package build compiles without -Werror" "" \
		"$(grep -E '/usr/bin/(c|g)\+\+ .* -Werror( |$)' "$work"/build-new-build.log | head -n 1)"
	# Its Build-Depends bring what every test needs (strace among them).
	check "the package build's tests skip none" "" \
		"$(grep -E '\*\*\*Skipped|\[  SKIPPED \] [a-z]' "$work"/build-new-build.log | head -n 3)"
fi
# The source package's Testsuite-Triggers, which dpkg-source takes from the
# autopkgtests' Depends: what they use, none of the packages built.
rm -rf "$work/dsc"
mkdir -p "$work/dsc"
cp -a "$src" "$work/dsc/tavo-lib-cx25821-$upstream"
(cd "$work/dsc" && dpkg-source -b "tavo-lib-cx25821-$upstream" > "$work/dsc.log" 2>&1) ||
	{ cat "$work/dsc.log" >&2; echo "FAILED: dpkg-source -b" >&2; exit 1; }
check "Testsuite-Triggers: the tests' own needs" "g++, gcc, libc6-dev, linux-headers-amd64, linux-headers-arm64, pkgconf" \
	"$(sed -n 's/^Testsuite-Triggers: //p' "$work"/dsc/*.dsc)"
rm -rf "$work/dsc"
debs=()
for d in "$debs_dir"/*.deb; do
	case "$d" in *-dbgsym_*) ;; *) debs+=("$d") ;; esac
done
[ -n "${KELO_CHROOT_DEBS:-}" ] || check "packages of $version built" 5 "${#debs[@]}"

# ---- the previous version, built once per commit ----
prev_commit=""
[ -z "${KELO_CHROOT_DEBS:-}" ] || previous=none
# The parent of the commit that put this version at the top of the changelog.
top_of() { git show "$1:debian/changelog" 2> /dev/null | dpkg-parsechangelog -l- -S Version 2> /dev/null; }
for c in $(git log --format=%H -- debian/changelog); do
	[ "$(top_of "$c")" = "$version" ] || break
	prev_commit="$c^"
done
if [ -n "$prev_commit" ]; then
	prev_commit="$(git rev-parse "$prev_commit" 2> /dev/null || true)"
	[ -n "$prev_commit" ] && [ "$(top_of "$prev_commit")" = "$previous" ] || prev_commit=""
fi
prev_debs="$cache/debs/$prev_commit"
if [ -n "${KELO_CHROOT_DEBS:-}" ]; then
	prev_commit=""
elif [ -z "$prev_commit" ]; then
	echo "debian-chroot: no commit has $previous at the top of debian/changelog; no upgrade" >&2
	fail=1
elif [ ! -e "$prev_debs/done" ]; then
	rm -rf "$work/prev-src" "$prev_debs"
	mkdir -p "$work/prev-src"
	git archive "$prev_commit" | tar -C "$work/prev-src" -x
	build build-prev "$work/prev-src" "nocheck parallel=$jobs" "$prev_debs"
	touch "$prev_debs/done"
fi

# ---- install the previous version, upgrade, purge ----
if [ -n "$prev_commit" ]; then
	up="$work/upgrade"
	fresh upgrade min
	phase "upgrade: $previous installed, with the headers of linux-headers-amd64"
	# The previous -dkms packages did not depend on the C++ compiler they need.
	# dkms and adduser first too, so that what their own maintainer scripts
	# make is there before the snapshot of the files below.
	apt_in "$up" install -y --no-install-recommends linux-headers-amd64 g++ dkms adduser > "$work/upgrade.log" 2>&1 ||
		{ tail -n 30 "$work/upgrade.log" >&2; exit 1; }
	kver="$(cd "$up/lib/modules" && ls -d */build | head -n 1 | cut -d/ -f1)"
	# Every file before the packages, to find what they leave behind.
	# Every file, but for caches, logs, run-time state, the backups of
	# /etc/group and its kin, and depmod's indexes (remade by each depmod).
	files() {
		in_root "$up" find / -xdev \( -path /var/cache/apt -o -path /var/lib/apt -o -path /var/log \
			-o -path /var/lib/dpkg -o -path /tmp -o -path /proc -o -path /run \) -prune -o -print |
			grep -v -E '^/etc/[a-z]*-$|^/usr/lib/modules/[^/]*/modules\.[a-z.]*$' | sort
	}
	before="$(files)"
	prev_list=()
	for d in "$prev_debs"/*.deb; do case "$d" in *-dbgsym_*) ;; *) prev_list+=("/srv/prev/$(basename "$d")") ;; esac; done
	mkdir -p "$up/srv/prev" && cp "$prev_debs"/*.deb "$up/srv/prev/"
	apt_in "$up" install -y --no-install-recommends "${prev_list[@]}" >> "$work/upgrade.log" 2>&1 ||
		{ tail -n 30 "$work/upgrade.log" >&2; echo "FAILED: install $previous" >&2; exit 1; }
	for m in tavo-lib-cx25821 kelo-simhost; do
		check "upgrade: $previous: dkms built $m for $kver" "$m/${previous%-*}, $kver, $(uname -m): installed" \
			"$(in_root "$up" dkms status -m "$m" -k "$kver")"
	done
	phase "upgrade: to $version"
	repo "$up" "${debs[@]}"
	apt_in "$up" install -y --no-install-recommends tavo-lib-cx25821-dkms kelo-simhost-dkms kelo-tools libkelo-dev \
		>> "$work/upgrade.log" 2>&1 || { tail -n 30 "$work/upgrade.log" >&2; echo "FAILED: upgrade to $version" >&2; exit 1; }
	for m in tavo-lib-cx25821 kelo-simhost; do
		check "upgrade: dkms has $m at $upstream only" "$m/$upstream, $kver, $(uname -m): installed" \
			"$(in_root "$up" dkms status -m "$m")"
	done
	for m in tavo_lib_cx25821 kelo_simhost; do
		check "upgrade: $m carries MODULE_VERSION $upstream" "$upstream" \
			"$(in_root "$up" modinfo -k "$kver" -F version "$m" 2>&1)"
	done
	check "upgrade: /usr/src holds this version's sources only" \
		"/usr/src/kelo-simhost-$upstream /usr/src/tavo-lib-cx25821-$upstream" \
		"$(cd "$up" && ls -d usr/src/*kelo* usr/src/tavo* | sed 's|^|/|' | sort | tr '\n' ' ' | sed 's/ $//')"
	check "upgrade: group kelo made" "kelo" "$(in_root "$up" getent group kelo | cut -d: -f1)"
	rule="$(in_root "$up" dpkg -L kelo-tools | grep '/rules\.d/60-kelo\.rules$' || true)"
	check "upgrade: the udev rule gives the misc devices kelo* to kelo" \
		'SUBSYSTEM=="misc", KERNEL=="kelo[0-9]*", GROUP="kelo", MODE="0660"' \
		"$(grep -v '^#' "$up$rule" 2>&1)"
	# Each package's README.Debian says what is about it; where the rule is,
	# as dpkg says, not as a folder of one release.
	readme() { zcat -f "$up/usr/share/doc/$1/README.Debian"* 2> /dev/null; }
	for want in "tavo-lib-cx25821-dkms|Secure Boot" "kelo-simhost-dkms|modprobe kelo_simhost" \
		"kelo-tools|What the group grants" "kelo-tools|mode 2" "kelo-tools|EBUSY" "kelo-tools|group i2c" \
		"kelo-tools|dmesg_restrict" "libkelo-dev|pkg-config --cflags --static --libs kelo"; do
		check "upgrade: README.Debian of ${want%%|*} has \"${want#*|}\"" yes \
			"$(readme "${want%%|*}" | grep -q -F "${want#*|}" && echo yes || echo no)"
	done
	check "upgrade: the READMEs name no release's udev folder" "" \
		"$(for p in tavo-lib-cx25821-dkms kelo-simhost-dkms kelo-tools libkelo-dev; do readme "$p"; done |
			grep -o '/[a-z/]*lib/udev[a-z/.]*' || true)"
	check "upgrade: kelo-tools' README's way to find the rule finds it" "$rule" \
		"$(in_root "$up" sh -c "$(readme kelo-tools | grep -o 'dpkg -L kelo-tools | grep [-a-z0-9.]*' | head -n 1)")"
	check "upgrade: dkms skips a kernel older than 6.1 (BUILD_EXCLUSIVE_KERNEL, status 77)" 77 \
		"$(in_root "$up" sh -c "dkms build -m tavo-lib-cx25821 -v $upstream -k 5.10.0-30-amd64 > /dev/null 2>&1; echo \$?")"
	phase "purge"
	apt_in "$up" purge -y tavo-lib-cx25821-dkms kelo-simhost-dkms kelo-tools libkelo-dev libkelo1 \
		>> "$work/upgrade.log" 2>&1 || { tail -n 30 "$work/upgrade.log" >&2; echo "FAILED: purge" >&2; exit 1; }
	rm -rf "$up/srv/prev" "$up/srv/kelo" "$up/etc/apt/sources.list.d/kelo.list"
	# The files of the packages still installed, with /bin, /sbin and /lib
	# under /usr as in a merged-/usr system.
	owned="$(cat "$up"/var/lib/dpkg/info/*.list | sed -E 's#^/(bin|sbin|lib|lib64)(/|$)#/usr/\1\2#' | sort -u)"
	after="$(files)"
	# Left: files that were not there before and that no installed package owns.
	check "purge: nothing left" "" \
		"$(comm -13 <(echo "$before") <(echo "$after") | comm -23 - <(echo "$owned") | grep -v '^/var/lib/dkms$' || true)"
	check "purge: dkms knows neither module" "" "$(in_root "$up" dkms status)"
	check "purge: dpkg knows none of the packages" "" \
		"$(in_root "$up" dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' 2> /dev/null | grep -E '^.. *(tavo-lib|kelo-|libkelo)' || true)"
	cleanup_dir "$up"
fi

# ---- a group kelo that is a user's, not a system group ----
# addgroup --system refuses it; the postinst must take it as it is.
if [ -z "${KELO_CHROOT_DEBS:-}" ]; then
	grp="$work/user-group"
	fresh user-group min
	phase "kelo-tools where a user kelo has a group kelo of its own"
	in_root "$grp" useradd --user-group --create-home kelo
	gid="$(in_root "$grp" getent group kelo | cut -d: -f3)"
	repo "$grp" "${debs[@]}"
	if ! apt_in "$grp" install -y --no-install-recommends kelo-tools > "$work/user-group.log" 2>&1; then
		tail -n 15 "$work/user-group.log" >&2
	fi
	check "a user's group kelo: kelo-tools configures" "ii" \
		"$(in_root "$grp" dpkg-query -W -f='${db:Status-Abbrev}' kelo-tools 2>&1 | tr -d ' ')"
	check "a user's group kelo: the group stays the user's" "kelo:$gid:kelo" \
		"$(in_root "$grp" sh -c 'getent group kelo | cut -d: -f1,3; id -gn kelo' | paste -sd:)"
	cleanup_dir "$grp"
fi

# ---- autopkgtest ----
# Each test of debian/tests/control in a fresh minimal chroot: its Depends
# (@: every package built) from the mirror and the built packages, then
# the test from the source tree, as autopkgtest runs it.
arch="$(dpkg --print-architecture)"
test_names=() test_cmds=() test_deps=()
while IFS='|' read -r name cmd deps; do
	test_names+=("$name") test_cmds+=("$cmd") test_deps+=("$deps")
done < <(awk -v RS= '{
	name = ""; cmd = ""; deps = ""
	n = split($0, line, "\n")
	for (i = 1; i <= n; i++) {
		if (line[i] ~ /^#/) continue
		if (line[i] ~ /^Tests:/) { name = line[i]; sub(/^Tests: */, "", name) }
		if (line[i] ~ /^Test-Command:/) { cmd = line[i]; sub(/^Test-Command: */, "", cmd) }
		if (line[i] ~ /^Depends:/) { deps = line[i]; sub(/^Depends: */, "", deps) }
	}
	if (name == "" && cmd != "") { name = cmd; sub(/.*\//, "", name) }
	if (cmd == "") cmd = "debian/tests/" name
	print name "|" cmd "|" deps
}' debian/tests/control)
all_pkgs="$(for d in "${debs[@]}"; do basename "$d" | cut -d_ -f1; done | tr '\n' ' ')"
for i in "${!test_names[@]}"; do
	name="${test_names[$i]}" dir="$work/test-${test_names[$i]}"
	# Depends: "@" for every package; "pkg [arch]" only on that architecture.
	deps="$(echo "${test_deps[$i]}" | tr ',' '\n' | sed 's/^ *//; s/ *$//' | while read -r d; do
		case "$d" in
		@) echo "$all_pkgs" ;;
		*\[*\]) a="${d#*[}"; a="${a%]}"; [ "$a" != "$arch" ] || echo "${d%% *}" ;;
		?*) echo "$d" ;;
		esac
	done | tr '\n' ' ')"
	phase "autopkgtest $name: $deps"
	fresh "test-$name" min
	repo "$dir" "${debs[@]}"
	log="$work/test-$name.log"
	# shellcheck disable=SC2086
	if ! apt_in "$dir" install -y --no-install-recommends $deps > "$log" 2>&1; then
		tail -n 30 "$log" >&2
		# A -dkms package's postinst fails on its module build: say why.
		for m in "$dir"/var/lib/dkms/*/*/build/make.log; do
			[ ! -e "$m" ] || { echo "== ${m#"$dir"}" >&2; tail -n 15 "$m" >&2; }
		done
		echo "FAILED: autopkgtest $name: its Depends do not install" >&2
		fail=1
		cleanup_dir "$dir"
		continue
	fi
	# Only the test that builds the modules has a reason to bring DKMS.
	if [ "${test_cmds[$i]}" != /usr/lib/dkms/dkms-autopkgtest ]; then
		check "autopkgtest $name: its Depends bring no DKMS and no module source" "" \
			"$(in_root "$dir" dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 2> /dev/null |
				grep -E '^ii +(dkms|.*-dkms)$' | tr -s ' ' | cut -d' ' -f2 | paste -sd' ' || true)"
	fi
	mkdir -p "$dir/src" "$dir/tmp/autopkgtest"
	cp -a "$src/." "$dir/src/"
	if in_root "$dir" env AUTOPKGTEST_TMP=/tmp/autopkgtest AUTOPKGTEST_ARTIFACTS=/tmp/autopkgtest \
		sh -c "cd /src && ${test_cmds[$i]}" >> "$log" 2>&1; then
		echo "ok: autopkgtest $name"
	else
		tail -n 40 "$log" >&2
		echo "FAILED: autopkgtest $name (log: $log)" >&2
		fail=1
	fi
	cleanup_dir "$dir"
done

phase "done"
exit "$fail"
