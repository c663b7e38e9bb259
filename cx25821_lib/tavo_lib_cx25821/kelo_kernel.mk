# SPDX-License-Identifier: GPL-2.0
#
# kelo_kernel.mk - kbuild rules for the freestanding C++ objects of the
# kelo modules, and for the kernel C++ view kelo_ktypes.h. Included by the
# Kbuild files of the library and of the simulated host.
#
# Kbuild has no C++ rule. A C++ object is compiled with the flags kbuild
# gives a C object of its folder, so that it keeps every code-generation
# choice of the kernel (on x86-64 retpolines, return thunks, SLS, no SSE,
# -mcmodel=kernel, no red zone, fentry; on arm64 no FP/SIMD registers,
# PAC/BTI branch protection, patchable entries; the stack protector on
# both), minus the options the C++ compiler refuses as C-only, plus what
# freestanding C++ needs. It then goes through objtool where the kernel
# has it, as kbuild's C objects do. The C++ side includes no kernel header:
# the kernel types it embeds come from kelo_gen/kelo_ktypes.h, generated
# from the kernel's headers at build time.

# This file sits in the library's source folder, also when the Kbuild that
# includes it is a symbolic link in a separate build folder.
kelo_lib_src := $(patsubst %/,%,$(dir $(realpath $(lastword $(MAKEFILE_LIST)))))
kelo_root := $(patsubst %/,%,$(dir $(patsubst %/,%,$(dir $(kelo_lib_src)))))
kelo_gen := $(obj)/kelo_gen

KELO_CXX ?= $(if $(findstring clang,$(CC)),$(subst clang,clang++,$(CC)),$(subst gcc,g++,$(CC)))

# A kernel make that will write BTF (vmlinux in the build folder) without
# being told to skip C++ (kelo_kbuild.mk) would fail at the final link on
# the C++ DWARF: the C++ objects are then built without debug information,
# and the module gets the BTF of its C part.
include $(kelo_lib_src)/kelo_kbuild.mk
kelo_cxx_debug :=
ifdef CONFIG_DEBUG_INFO_BTF_MODULES
ifneq ($(wildcard $(objtree)/vmlinux),)
ifneq ($(MODULE_PAHOLE_FLAGS),$(KELO_PAHOLE_FLAGS))
kelo_cxx_debug := -g0
$(info kelo: C++ objects of $(obj) built without debug information: pahole would stop at their DWARF; \
	"make" in the module's folder passes $(KELO_KBUILD_ARGS) and keeps it)
endif
endif
endif

# ---- instrumentation ----
#
# Kbuild adds the sanitizer and coverage flags per object, outside
# KBUILD_CFLAGS, so the C++ objects get them here, with kbuild's own flag
# variables and opt-outs: an object is instrumented unless its variable
# (KASAN_SANITIZE_obj.o := n) or else its folder's (KASAN_SANITIZE := n)
# starts with n; KCOV and GCOV default to their *_ALL options instead.
# kelo_on(VARIABLE,DEFAULT): non-empty when the object is instrumented.
kelo_stem = $(notdir $(basename $@))
kelo_on = $(patsubst n%,,$($(1)_$(kelo_stem).o)$($(1))$(2))

# Each option the kernel is configured with: its flag variable and whether
# this object takes it.
kelo_instr_kasan = $(if $(filter y,$(CONFIG_KASAN)),$(if $(filter y,$(CONFIG_KASAN_HW_TAGS)),, \
	$(if $(call kelo_on,KASAN_SANITIZE,y),CONFIG_KASAN:CFLAGS_KASAN,CONFIG_KASAN:CFLAGS_KASAN_NOSANITIZE)))
kelo_instr_kmsan = $(if $(filter y,$(CONFIG_KMSAN)),$(if $(call kelo_on,KMSAN_SANITIZE,y),CONFIG_KMSAN:CFLAGS_KMSAN \
	$(if $(call kelo_on,KMSAN_ENABLE_CHECKS,y),,CONFIG_KMSAN:kelo_kmsan_nochecks)))
kelo_kmsan_nochecks := -mllvm -msan-disable-checks=1
kelo_instr_ubsan = $(if $(filter y,$(CONFIG_UBSAN)),$(if $(call kelo_on,UBSAN_SANITIZE,y),CONFIG_UBSAN:CFLAGS_UBSAN) \
	$(if $(filter y,$(CONFIG_UBSAN_SIGNED_WRAP)),$(if $(patsubst n%,,$(UBSAN_SIGNED_WRAP_$(kelo_stem).o)$(UBSAN_SANITIZE_$(kelo_stem).o)$(UBSAN_SIGNED_WRAP)$(UBSAN_SANITIZE)y), \
		CONFIG_UBSAN_SIGNED_WRAP:CFLAGS_UBSAN_SIGNED_WRAP)))
kelo_instr_kcov = $(if $(filter y,$(CONFIG_KCOV)),$(if $(call kelo_on,KCOV_INSTRUMENT,$(CONFIG_KCOV_INSTRUMENT_ALL)),CONFIG_KCOV:CFLAGS_KCOV))
kelo_instr_kcsan = $(if $(filter y,$(CONFIG_KCSAN)),$(if $(call kelo_on,KCSAN_SANITIZE,y),CONFIG_KCSAN:CFLAGS_KCSAN))
kelo_instr_gcov = $(if $(filter y,$(CONFIG_GCOV_KERNEL)),$(if $(call kelo_on,GCOV_PROFILE,$(CONFIG_GCOV_PROFILE_ALL)),CONFIG_GCOV_KERNEL:CFLAGS_GCOV))
kelo_instr = $(strip $(kelo_instr_kasan) $(kelo_instr_kmsan) $(kelo_instr_ubsan) \
	$(kelo_instr_kcov) $(kelo_instr_kcsan) $(kelo_instr_gcov))
kelo_instr_flags = $(foreach i,$(kelo_instr),$($(lastword $(subst :, ,$(i)))))

# An option the C++ side cannot take stops the build and names it: kbuild
# gave no flags for it (CFLAGS_KASAN_NOSANITIZE alone may be empty), or
# the C++ compiler refuses them.
kelo_instr_var = $(lastword $(subst :, ,$(1)))
kelo_instr_opt = $(firstword $(subst :, ,$(1)))
kelo_cxx_takes = $(shell $(KELO_CXX) -Werror $(1) -x c++ -c -o /dev/null /dev/null >/dev/null 2>&1 && echo y)
kelo_instr_check = $(foreach i,$(kelo_instr),$(if $($(call kelo_instr_var,$(i))), \
	$(if $(call kelo_cxx_takes,$($(call kelo_instr_var,$(i)))),,$(error kelo: $@: $(KELO_CXX) \
		cannot compile C++ with the flags of $(call kelo_instr_opt,$(i)) ($(call kelo_instr_var,$(i)) = $($(call kelo_instr_var,$(i)))))), \
	$(if $(filter CFLAGS_KASAN_NOSANITIZE,$(call kelo_instr_var,$(i))),,$(error kelo: $@: the kernel is configured \
		with $(call kelo_instr_opt,$(i)), but its kbuild gives no $(call kelo_instr_var,$(i)) for the C++ rule to apply))))

# The flags of a C object of this folder, as scripts/Makefile.lib puts
# them together for c_flags: the kernel's, the folder's ccflags-y and the
# object's CFLAGS_obj.o, less ccflags-remove-y and CFLAGS_REMOVE_obj.o, and
# the module's. -Werror among them only where kbuild has it for C
# (CONFIG_WERROR, W=e).
kelo_c_flags = $(filter-out $(CFLAGS_REMOVE_$(kelo_stem).o), \
	$(filter-out $(ccflags-remove-y),$(KBUILD_CPPFLAGS) $(KBUILD_CFLAGS) $(ccflags-y)) \
	$(CFLAGS_$(kelo_stem).o)) $(KBUILD_CFLAGS_MODULE)

# Of those, the options that mean something to C only are left out, as
# the C++ compiler names them when given them all (g++: "command-line
# option X is valid for C/ObjC but not for C++", "-Werror= argument X is
# not valid for C++"; clang++: "invalid argument X not allowed with C++",
# "unknown warning option X"), so that a kernel that adds one builds.
kelo_cxx_refused = $(shell LC_ALL=C $(KELO_CXX) $(1) -x c++ -c -o /dev/null /dev/null 2>&1 | sed -n \
	-e "s/.*command-line option '\([^']*\)' is valid for [^ ]* but not for C++.*/\1/p" \
	-e "s/.*'-Werror=' argument '\([^']*\)' is not valid for C++.*/\1/p" \
	-e "s/.*invalid argument '\([^']*\)' not allowed with 'C++'.*/\1/p" \
	-e "s/.*unknown warning option '\([^']*\)'.*/\1/p")
kelo_cxx_base = $(filter-out $(call kelo_cxx_refused,$(1)),$(1))

kelo_cxxflags_with = $(call kelo_cxx_base,$(kelo_c_flags)) $(1) \
	-std=gnu++17 -fno-exceptions -fno-rtti -ffreestanding -nostdinc \
	-nostdinc++ -fno-threadsafe-statics -fno-use-cxa-atexit \
	-Wextra -Wno-unused-parameter -Wno-sign-compare \
	-I$(kelo_gen) -I$(kelo_lib_src) -I$(kelo_root)/host \
	$(kelo_cxx_debug) $(kelo_cxxflags_$(notdir $@))
kelo_cxxflags = $(call kelo_cxxflags_with,$(kelo_instr_flags))

# No global constructors or destructors (the kernel runs no constructor
# without CONFIG_CONSTRUCTORS and never a destructor) and no C++ runtime
# (the kernel has none). KASAN, GCOV and KCSAN register each object through
# constructors and destructors of their own, which the kernel runs when it
# is so configured: an instrumented object is checked through a second,
# uninstrumented compile of its source, which has only the C++ code's own.
kelo_cxx_sections := init_array|ctors|preinit_array|fini_array|dtors
kelo_cxx_plain = $(if $(kelo_instr),$@.plain.o,$@)
kelo_cxx_check = \
	$(if $(kelo_instr),$(KELO_CXX) $(call kelo_cxxflags_with,) -c -o $@.plain.o \
		$(firstword $(filter %.cpp,$^)) || { rm -f $@; exit 1; };) \
	if $(OBJDUMP) -h $(kelo_cxx_plain) | grep -Eq '\.($(kelo_cxx_sections))'; then \
		echo "$@: global constructors or destructors:" \
			$$($(OBJDUMP) -h $(kelo_cxx_plain) | grep -Eo '\.($(kelo_cxx_sections))[^ ]*' | sort -u) >&2; \
		rm -f $@ $@.plain.o; exit 1; \
	fi; \
	$(if $(kelo_instr),rm -f $@.plain.o;) \
	if $(NM) -u $@ | grep -E '__cxa_|__gxx_|_Unwind_|_Zn[wa]|_Zd[la]|__dso_handle| atexit$$'; then \
		echo "$@: needs the C++ runtime" >&2; rm -f $@; exit 1; \
	fi

quiet_cmd_kelo_cxx = CXX [M] $@
      cmd_kelo_cxx = $(KELO_CXX) -Wp,-MMD,$(depfile) $(kelo_cxxflags) \
		-c -o $@ $(firstword $(filter %.cpp,$^)); $(kelo_cxx_check) \
		$(cmd_objtool)

# The kernel the rule supports, and the kbuild helpers the rules below use.
# A kernel older than 6.1 (its VERSION and PATCHLEVEL) stops the build.
# Without a helper a recipe would expand to nothing and the module would
# link without its C++ objects, so a kbuild that lacks one stops the build
# too; objtool's two exist only where the kernel has objtool (not on
# arm64). Checked when a recipe runs: kbuild defines some of them after it
# has read the including Kbuild.
kelo_min_kernel := 6.1
kelo_kernel_too_old = $(shell v=$(VERSION); p=$(PATCHLEVEL); min=$(kelo_min_kernel); \
	[ "$${v:-0}" -lt "$${min%.*}" ] || { [ "$${v:-0}" -eq "$${min%.*}" ] && [ "$${p:-0}" -lt "$${min#*.}" ]; } && echo y)
kelo_kbuild_helpers = if_changed if_changed_dep if_changed_rule cmd_and_fixdep \
	cmd_cc_s_c depfile dot-target $(if $(CONFIG_OBJTOOL),cmd_objtool cmd_gen_objtooldep)
kelo_kbuild_missing = $(strip $(foreach h,$(kelo_kbuild_helpers),$(if $(filter undefined,$(origin $(h))),$(h))))
kelo_kbuild_check = $(if $(kelo_kernel_too_old),$(error kelo: $@: kernel $(VERSION).$(PATCHLEVEL) is older than \
	$(kelo_min_kernel), the oldest kernel the C++ rule supports))$(if $(kelo_kbuild_missing),$(error \
	kelo: $@: this kbuild lacks $(kelo_kbuild_missing), which the C++ rule needs))$(kelo_cxx_version_check)

# The C++ compiler is the version of the compiler the kernel was built
# with (CONFIG_GCC_VERSION, CONFIG_CLANG_VERSION): objects of two compiler
# versions in one module may disagree on what the kernel's configuration
# probed for (stack protector, branch protection, sanitizers).
kelo_cc_name = $(if $(CONFIG_CC_IS_CLANG),clang,GCC)
kelo_cc_version = $(if $(CONFIG_CC_IS_CLANG),$(CONFIG_CLANG_VERSION),$(CONFIG_GCC_VERSION))
kelo_cxx_version = $(shell $(KELO_CXX) -dumpfullversion 2>/dev/null || $(KELO_CXX) -dumpversion)
kelo_version_number = $(shell echo '$(1)' | awk -F. '{ printf "%d", $$1 * 10000 + $$2 * 100 + $$3 }')
kelo_cxx_version_check = $(if $(kelo_cc_version),$(if $(filter $(kelo_cc_version),$(call kelo_version_number,$(kelo_cxx_version))),, \
	$(error kelo: $@: $(KELO_CXX) is $(kelo_cc_name) $(kelo_cxx_version), but the kernel was built with \
	$(kelo_cc_name) $(shell echo $(kelo_cc_version) | awk '{ printf "%d.%d.%d", $$1 / 10000, $$1 / 100 % 100, $$1 % 100 }') \
	(CONFIG_$(if $(CONFIG_CC_IS_CLANG),CLANG,GCC)_VERSION=$(kelo_cc_version)); \
	give KELO_CXX= the C++ compiler of that version)))

define rule_kelo_cxx
	$(call cmd_and_fixdep,kelo_cxx)
	$(call cmd,gen_objtooldep)
endef

# kelo_cxx_objs: the C++ objects of the including Kbuild, each given its
# .cpp there as a prerequisite of its own.
$(addprefix $(obj)/,$(kelo_cxx_objs)): $(kelo_gen)/kelo_ktypes.h FORCE
	$(kelo_kbuild_check)$(kelo_instr_check)$(call if_changed_rule,kelo_cxx)

# ---- the kernel C++ view of the kernel types ----

$(obj)/kelo_klayout.s: $(kelo_lib_src)/kelo_klayout.c FORCE
	$(kelo_kbuild_check)$(call if_changed_dep,cc_s_c)

quiet_cmd_kelo_ktypes = GEN     $@
      cmd_kelo_ktypes = mkdir -p $(dir $@); { \
		echo '/* Generated by kelo_kernel.mk from kelo_klayout.c; do not edit. */'; \
		echo '\#ifndef KELO_KTYPES_H'; \
		echo '\#define KELO_KTYPES_H'; \
		sed -ne 's:^[[:space:]]*\.ascii[[:space:]]*"->\([A-Za-z0-9_]*\) \([0-9]*\)".*:\#define \1 \2:p' $<; \
		cat $(kelo_lib_src)/kelo_ktypes_kernel.h; \
		echo '\#endif'; } > $@.tmp; mv -f $@.tmp $@

$(kelo_gen)/kelo_ktypes.h: $(obj)/kelo_klayout.s $(kelo_lib_src)/kelo_ktypes_kernel.h FORCE
	$(call if_changed,kelo_ktypes)

targets += kelo_klayout.s kelo_gen/kelo_ktypes.h
clean-files += kelo_gen
