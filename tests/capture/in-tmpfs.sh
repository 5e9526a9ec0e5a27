#!/bin/sh
# Runs a test program with a small tmpfs of its own (4 MB), named to it by VELMORA_TMPFS, so
# that a disk can fill and free: mounted in a private mount namespace (as root), or in a user
# namespace that maps the user to root (anyone else), so the machine's mounts never see it.
set -e
if [ "$1" != "--inside" ]; then
    if [ "$(id -u)" = 0 ]; then
        exec unshare --mount --propagation private "$0" --inside "$@"
    fi
    exec unshare --map-root-user --mount --propagation private "$0" --inside "$@"
fi
shift
dir=$(mktemp -d)
mount -t tmpfs -o size=4m velmora-test "$dir"
VELMORA_TMPFS="$dir" exec "$@"
