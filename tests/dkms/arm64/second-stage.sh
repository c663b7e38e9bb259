#!/bin/sh
# Run in the arm64 guest on the root that debootstrap --foreign unpacked:
# its second stage, natively; the root goes back to the host as a tar
# archive (init.sh) to be kept.
set -e
/debootstrap/debootstrap --second-stage
touch /kelo/tar-out
