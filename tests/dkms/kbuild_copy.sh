# kbuild_copy.sh - sourced by the kbuild checks after check.sh, with kver,
# root and work set: a fresh folder lib ($work/kbuild/tavo_lib_cx25821)
# holding links to the library's C sources, the kernel build folder kdir
# of kver, and args, the library Makefile's kbuild arguments. Each check
# gives the folder the Kbuild it needs.
kdir="/lib/modules/$kver/build"
lib="$work/kbuild/tavo_lib_cx25821"
rm -rf "$work/kbuild"
mkdir -p "$lib"
ln -s "$root"/cx25821_lib/tavo_lib_cx25821/*.c "$lib/"
eval "args=($(make -s -C "$root/cx25821_lib/tavo_lib_cx25821" kbuild-args))"
