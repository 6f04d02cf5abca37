#!/usr/bin/env bash
# Runs every test of the build tree. Clipboard and GUI tests need an X display: when none
# is set, a virtual one (Xvfb) with a small window manager is started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"

cleanup() { [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null || true; [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { DISPLAY_NUM=$n; break; }
    done
    Xvfb ":$DISPLAY_NUM" -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$DISPLAY_NUM"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] && break; sleep 0.1; done
    # JUCE needs a window manager's atoms on the display.
    # JUCE looks the window manager's atoms up once, when a test process starts: wait until
    # openbox has announced them (a busy machine can take longer than a fixed pause).
    if command -v openbox >/dev/null 2>&1; then
        openbox >/dev/null 2>&1 & WM_PID=$!
        if command -v xprop >/dev/null 2>&1; then
            for _ in $(seq 100); do
                xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
                sleep 0.05
            done
        else
            sleep 0.5
        fi
    fi
fi

ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" "$@"
