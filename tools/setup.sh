#!/usr/bin/env bash
# Installs the build dependencies (Debian 12), builds both plug-ins and installs them
# where hosts look for them: ~/.clap/Murmel.clap and ~/.vst/Murmel.so.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source fst-dev dpf-source
    libgtest-dev libbenchmark-dev
    libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev
    # expat reads every XML text from outside (libexpat.so.1 at run time).
    libexpat1-dev
    # curl's headers to build; at run time JUCE opens libcurl.so.4 (libcurl4) for the news
    # check, which is off on machines without it.
    libcurl4-gnutls-dev libcurl4
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev
    fonts-open-sans
    qtractor xvfb openbox x11-utils binutils imagemagick libgl1-mesa-dri xdotool
)

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${PACKAGES[@]}"

BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
cmake --install "$BUILD_DIR"
