# SPDX-License-Identifier: GPL-2.0
#
# kelo_version.mk - the version of both modules, for MODULE_VERSION and
# the library's load banner. DKMS passes its package version as
# KELO_VERSION (dkms.conf); a build in the project tree reads the newest
# entry of debian/changelog. An epoch is dropped; the banner takes the
# leading MAJOR.MINOR.PATCH.

kelo_version_src := $(patsubst %/,%,$(dir $(realpath $(lastword $(MAKEFILE_LIST)))))
kelo_changelog := $(kelo_version_src)/../../debian/changelog

# The values given from outside (the version here, the build stamp in the
# library's Kbuild) reach $(shell ...) and the compile commands: each is
# read with $(value ...), so make expands nothing in it, and must hold
# only the characters its kind needs (kelo_unsafe gives what else it has),
# so that no quote or $ of it reaches a shell.
kelo_empty :=
kelo_space := $(kelo_empty) $(kelo_empty)
kelo_comma := ,
kelo_alnum := 0 1 2 3 4 5 6 7 8 9 a b c d e f g h i j k l m n o p q r s t u v w x y z \
	A B C D E F G H I J K L M N O P Q R S T U V W X Y Z
kelo_strip = $(if $(2),$(call kelo_strip,$(subst $(firstword $(2)),,$(1)),$(wordlist 2,$(words $(2)),$(2))),$(1))
# kelo_unsafe VALUE,CHARACTERS: what VALUE holds beyond letters, digits and CHARACTERS.
kelo_unsafe = $(call kelo_strip,$(1),$(kelo_alnum) $(2))
# A Debian version: an epoch, the upstream part and the revision.
kelo_version_chars := . + ~ : -

kelo_version_given := $(value KELO_VERSION)
ifneq ($(kelo_version_given),)
ifneq ($(call kelo_unsafe,$(subst $(kelo_space),!,$(kelo_version_given)),$(kelo_version_chars)),)
$(error kelo: KELO_VERSION "$(kelo_version_given)" is not a version: it may hold letters, digits and $(kelo_version_chars) only)
endif
endif
kelo_changelog_sed := 1s/^[^ ]* (\([^)]*\)).*/\1/p
kelo_version_full := $(or $(kelo_version_given),$(shell sed -n '$(kelo_changelog_sed)' $(kelo_changelog) 2>/dev/null))
ifneq ($(call kelo_unsafe,$(subst $(kelo_space),!,$(kelo_version_full)),$(kelo_version_chars)),)
$(error kelo: the version "$(kelo_version_full)" in the first line of $(kelo_changelog) is not a version: it may hold letters, digits and $(kelo_version_chars) only)
endif
kelo_module_version := $(shell echo '$(kelo_version_full)' | sed 's/^[0-9]*://')
kelo_version := $(shell echo '$(kelo_module_version)' | sed -n 's/^\([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p')
ifeq ($(kelo_version),)
$(error kelo: no version "MAJOR.MINOR.PATCH" in KELO_VERSION "$(kelo_version_given)" nor in the first line of $(kelo_changelog))
endif
kelo_version_words := $(subst ., ,$(kelo_version))
kelo_version_flag := -DKELO_MODULE_VERSION="\"$(kelo_module_version)\""
