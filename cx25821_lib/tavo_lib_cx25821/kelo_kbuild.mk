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
# own), that of the newest kernel installed in /boot with its headers that
# is not PREEMPT_RT (the newest of any when there is no other), the kernel
# the guest scripts take by default.
KDIR ?= $(firstword $(wildcard /lib/modules/$(shell uname -r)/build) \
	$(shell for v in $$(ls /boot | sed -n 's/^vmlinuz-//p'); do \
		[ -d /lib/modules/$$v/build ] || continue; \
		grep -qx CONFIG_PREEMPT_RT=y /boot/config-$$v 2>/dev/null && echo "1 $$v" || echo "0 $$v"; \
	done | sort -k1,1nr -k2,2V | tail -n1 | sed 's,^. \(.*\),/lib/modules/\1/build,'))
