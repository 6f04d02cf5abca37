#!/bin/sh
# Usage: check_needed.sh <shared-library> <name>...
# Passes when none of the libraries that the file names as NEEDED contains one of the given
# names: a library that JUCE opens at run time must not become a load-time dependency, or
# the plug-in does not load at all on a machine without it.
set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 <shared-library> <name>..." >&2
    exit 2
fi

lib=$1
shift

if [ ! -f "$lib" ]; then
    echo "FAIL: no file $lib" >&2
    exit 1
fi

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')

if [ -z "$needed" ]; then
    echo "FAIL: readelf lists no NEEDED libraries for $lib" >&2
    exit 1
fi

status=0
for name in "$@"; do
    found=$(printf '%s\n' "$needed" | grep -F -- "$name")
    if [ -n "$found" ]; then
        echo "FAIL: $lib needs $(echo $found) at load time" >&2
        status=1
    fi
done

[ $status -eq 0 ] && echo "OK: $lib needs none of: $*"
exit $status
