#!/bin/sh
# Usage: check_nodelete.sh <shared-library>
# Passes when the file's dynamic section carries the NODELETE flag (DT_FLAGS_1), so that
# dlclose never unmaps it: a thread the plug-in started may still be running its code when a
# host closes the library.
set -u

if [ $# -ne 1 ]; then
    echo "usage: $0 <shared-library>" >&2
    exit 2
fi

lib=$1

if [ ! -f "$lib" ]; then
    echo "FAIL: no file $lib" >&2
    exit 1
fi

if ! dynamic=$(LC_ALL=C readelf -d -W "$lib" 2>&1); then
    echo "FAIL: readelf cannot read $lib: $dynamic" >&2
    exit 1
fi

flags=$(printf '%s\n' "$dynamic" | sed -n 's/.*(FLAGS_1)[[:space:]]*Flags:\(.*\)$/\1/p')

for flag in $flags; do
    if [ "$flag" = NODELETE ]; then
        echo "OK: $lib is marked NODELETE"
        exit 0
    fi
done

echo "FAIL: $lib is not marked NODELETE (FLAGS_1:${flags:- none})" >&2
exit 1
