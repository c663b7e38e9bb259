# SPDX-License-Identifier: GPL-2.0
#
# kelo_kbuild.mk - what the kernel's make is given for the kelo modules,
# by the front-door Makefiles, scripts/guest-kbuild (through "make
# kbuild-args" in this folder) and DKMS; read by kelo_kernel.mk as well.
#
# Kernels whose headers carry vmlinux (6.12 on Debian) turn each module's
# DWARF into BTF with pahole at the final link. pahole reads no C++ DWARF
# (it stops at references and template parameters), so it is told to skip
# C++ units, as the kernel has it skip Rust ones. The kernel's make takes
# MODULE_PAHOLE_FLAGS only from its command line; a kernel whose own value
# is not empty (pahole 1.26 and later) loses that value here, which costs
# the module only its BTF's independence from vmlinux's.
KELO_PAHOLE_FLAGS := --lang_exclude=rust,c++,c++03,c++11,c++14
KELO_KBUILD_ARGS := MODULE_PAHOLE_FLAGS="$(KELO_PAHOLE_FLAGS)"

# The kernel build folder of the front-door Makefiles: the running kernel's
# and, when the running kernel has none (a machine that runs a kernel of its
# own), that of the newest kernel installed in /boot.
KDIR ?= $(firstword $(wildcard /lib/modules/$(shell uname -r)/build) \
	$(lastword $(sort $(wildcard $(patsubst /boot/vmlinuz-%,/lib/modules/%/build,$(wildcard /boot/vmlinuz-*))))))
