# SPDX-License-Identifier: GPL-2.0
#
# kelo_version.mk - the version of both modules, for MODULE_VERSION and
# the library's load banner. DKMS passes its package version as
# KELO_VERSION (dkms.conf); a build in the project tree reads the newest
# entry of debian/changelog. An epoch is dropped; the banner takes the
# leading MAJOR.MINOR.PATCH.

kelo_version_src := $(patsubst %/,%,$(dir $(realpath $(lastword $(MAKEFILE_LIST)))))
kelo_changelog := $(kelo_version_src)/../../debian/changelog
kelo_changelog_sed := 1s/^[^ ]* (\([^)]*\)).*/\1/p
kelo_version_full := $(or $(KELO_VERSION),$(shell sed -n '$(kelo_changelog_sed)' $(kelo_changelog) 2>/dev/null))
kelo_module_version := $(shell echo '$(kelo_version_full)' | sed 's/^[0-9]*://')
kelo_version := $(shell echo '$(kelo_module_version)' | sed -n 's/^\([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p')
ifeq ($(kelo_version),)
$(error kelo: no version "MAJOR.MINOR.PATCH" in KELO_VERSION "$(KELO_VERSION)" nor in the first line of $(kelo_changelog))
endif
kelo_version_words := $(subst ., ,$(kelo_version))
kelo_version_flag := -DKELO_MODULE_VERSION="\"$(kelo_module_version)\""
