#!/bin/sh
# Usage: check_exports.sh <shared-library> <symbol>...
# Passes when the library's dynamic symbol table defines exactly the given
# symbols: a host finds its entry point, and nothing else of ours leaks into the
# host process where it could clash with another plug-in's copy of the same code.
set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 <shared-library> <symbol>..." >&2
    exit 2
fi

lib=$1
shift

if [ ! -f "$lib" ]; then
    echo "FAIL: no file $lib" >&2
    exit 1
fi

actual=$(nm -D --defined-only "$lib" | awk 'NF >= 3 { sub(/@.*/, "", $3); print $3 }' | sort -u)
expected=$(printf '%s\n' "$@" | sort -u)

if [ "$actual" = "$expected" ]; then
    echo "OK: $lib exports $(echo $expected)"
    exit 0
fi

echo "FAIL: $lib" >&2
echo "  expected: $(echo $expected)" >&2
echo "  exported: $(echo $actual)" >&2
exit 1
