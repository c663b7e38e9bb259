# SPDX-License-Identifier: GPL-2.0
#
# kelo_kernel.mk - kbuild rules for the freestanding C++ objects of the
# kelo modules, and for the kernel C++ view kelo_ktypes.h. Included by the
# Kbuild files of the library and of the simulated host.
#
# Kbuild has no C++ rule. A C++ object is compiled with the kernel's own
# KBUILD_CFLAGS, so that it keeps every code-generation choice of the
# kernel (retpolines, return thunks, SLS, no SSE, -mcmodel=kernel, no red
# zone, the stack protector, fentry), minus the options that only mean
# something to C, plus what freestanding C++ needs. It then goes through
# objtool as kbuild's C objects do. The C++ side includes no kernel header:
# the kernel types it embeds come from kelo_gen/kelo_ktypes.h, generated
# from the kernel's headers at build time.

# This file sits in the library's source folder, also when the Kbuild that
# includes it is a symbolic link in a separate build folder.
kelo_lib_src := $(patsubst %/,%,$(dir $(realpath $(lastword $(MAKEFILE_LIST)))))
kelo_root := $(patsubst %/,%,$(dir $(patsubst %/,%,$(dir $(kelo_lib_src)))))
kelo_gen := $(obj)/kelo_gen

KELO_CXX ?= $(if $(findstring clang,$(CC)),$(subst clang,clang++,$(CC)),$(subst gcc,g++,$(CC)))

# Kernel C options that g++ rejects or ignores for C++.
kelo_c_only_flags := -std=gnu89 -std=gnu99 -std=gnu11 -std=c99 -std=c11 \
	-Wstrict-prototypes -Werror=strict-prototypes -Wno-strict-prototypes \
	-Wno-pointer-sign -Wpointer-sign \
	-Werror=implicit-int -Wimplicit-int -Wno-implicit-int \
	-Werror=implicit-function-declaration -Wimplicit-function-declaration \
	-Werror=incompatible-pointer-types -Werror=designated-init \
	-Wdeclaration-after-statement -Werror=declaration-after-statement \
	-Wno-format-zero-length -Wmissing-prototypes -Wold-style-definition \
	-Wmissing-parameter-type -Wnested-externs -Wold-style-declaration \
	-Wno-old-style-declaration -Wbad-function-cast -Wmissing-include-dirs \
	-Werror=missing-prototypes -Wno-override-init -Woverride-init \
	-Wno-initializer-overrides -Wabsolute-value -Wno-absolute-value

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

kelo_cxxflags_with = $(filter-out $(kelo_c_only_flags),$(KBUILD_CFLAGS)) \
	$(KBUILD_CFLAGS_MODULE) $(1) -D__KERNEL__ \
	-std=gnu++17 -fno-exceptions -fno-rtti -ffreestanding -nostdinc \
	-nostdinc++ -fno-threadsafe-statics -fno-use-cxa-atexit \
	-Wextra -Wno-unused-parameter -Wno-sign-compare -Werror \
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

# The kbuild helpers the rules below use. Without them a recipe would
# expand to nothing and the module would link without its C++ objects, so
# a kbuild that lacks one (older than the oldest kernel the rule supports)
# stops the build. Checked when a recipe runs: kbuild defines some of them
# after it has read the including Kbuild.
kelo_min_kernel := 6.1
kelo_kbuild_helpers := if_changed if_changed_dep if_changed_rule cmd_and_fixdep \
	cmd_objtool cmd_gen_objtooldep cmd_cc_s_c depfile dot-target
kelo_kbuild_check = $(if $(filter undefined,$(foreach h,$(kelo_kbuild_helpers),$(origin $(h)))),$(error \
	kelo: $@: this kbuild lacks $(strip $(foreach h,$(kelo_kbuild_helpers),$(if $(filter undefined,$(origin $(h))),$(h)))), \
	which the C++ rule needs; the oldest kernel it supports is $(kelo_min_kernel)))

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
