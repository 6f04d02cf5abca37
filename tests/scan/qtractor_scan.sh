#!/bin/sh
# Usage: qtractor_scan.sh <scanner> <VST2|CLAP> <plugin-file> <name> <audio> <midi> <params> [<unique-id>] [--clean-exit]
#
# Runs qtractor's headless plug-in scanner the way qtractor does: one request
# line "<TYPE>:<file>" on stdin; for each plug-in found it prints one line
#   <TYPE>|<name>|<audio ins>:<outs>|<midi ins>:<outs>|<param ins>:<outs>|<flags>|<file>|<index>|<id>
# (TYPE is "VST" for a VST2 request). A plug-in that fails to load prints no line
# and the scanner still exits 0, so the test matches the output; the unique id
# is compared only when one is given. With --clean-exit the scanner must also
# exit 0: a scanner that crashes while unloading the plug-in loses every later
# plug-in of the same scan.
set -u

if [ $# -lt 7 ]; then
    echo "usage: $0 <scanner> <VST2|CLAP> <file> <name> <audio> <midi> <params> [<unique-id>] [--clean-exit]" >&2
    exit 2
fi

scanner=$1 kind=$2 file=$3 name=$4 audio=$5 midi=$6 params=$7
shift 7
id=
clean_exit=0

for arg in "$@"; do
    case $arg in
        --clean-exit) clean_exit=1 ;;
        *) id=$arg ;;
    esac
done

case $kind in
    VST2) row_type=VST ;;
    CLAP) row_type=CLAP ;;
    *) echo "unknown plug-in type $kind" >&2; exit 2 ;;
esac

if [ ! -x "$scanner" ]; then
    echo "FAIL: scanner $scanner is missing (Debian package qtractor)" >&2
    exit 1
fi

if [ ! -f "$file" ]; then
    echo "FAIL: no plug-in file $file" >&2
    exit 1
fi

# Keep the plug-in's settings and caches away from the user's data folder.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/murmel-scan-XXXXXX") || exit 2
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data"

# The scanner is a Qt program; it needs no display, but must not try to open one.
printf '%s:%s\n' "$kind" "$file" \
    | env HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" QT_QPA_PLATFORM=offscreen \
          timeout 120 "$scanner" >"$tmp/out" 2>"$tmp/err"
rc=$?

echo "scanner exit status: $rc"
echo "scanner output:"
sed 's/^/  /' "$tmp/out"

if [ -s "$tmp/err" ]; then
    echo "scanner messages:"
    sed 's/^/  /' "$tmp/err"
fi

status=0
rows=$(grep -c "^$row_type|" "$tmp/out")

if [ "$rows" -ne 1 ]; then
    echo "FAIL: expected one $row_type row, the scanner printed $rows" >&2
    status=1
else
    row=$(grep "^$row_type|" "$tmp/out")

    check() { # field-number label expected
        got=$(printf '%s\n' "$row" | cut -d'|' -f"$1")

        if [ "$got" != "$3" ]; then
            echo "FAIL: $2 is '$got', expected '$3'" >&2
            status=1
        fi
    }

    check 2 name "$name"
    check 3 "audio ins:outs" "$audio"
    check 4 "midi ins:outs" "$midi"
    check 5 "parameter ins:outs" "$params"
    check 7 file "$file"
    [ -n "$id" ] && check 9 "unique id" "$id"
fi

if [ "$clean_exit" -eq 1 ] && [ "$rc" -ne 0 ]; then
    if [ "$rc" -gt 128 ]; then
        echo "FAIL: the scanner died from signal $((rc - 128)) after the scan" >&2
    else
        echo "FAIL: the scanner exited with status $rc" >&2
    fi
    status=1
fi

[ "$status" -eq 0 ] && echo "OK"
exit $status
