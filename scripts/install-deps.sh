#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests, the benchmarks and the demo need.
# Idempotent: apt-get skips what is already there. Nothing else is downloaded.
set -euo pipefail

packages=(
    # toolchain, and the formatter the test command checks the layout with
    build-essential cmake ninja-build pkg-config ccache git clang-format-14
    # the framework, from Debian (brings its own X11/ALSA/GTK/curl development packages)
    juce-modules-source juce-tools
    libcurl4-openssl-dev libjack-jackd2-dev libxcursor-dev libxcomposite-dev libxrender-dev libfontconfig-dev
    # codecs Debian's framework build expects from the system
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # the comparison in bench/render-vs-ffmpeg.sh
    ffmpeg
    # loudness measurement in the render tool, hashing for updates and the setup
    libebur128-dev libssl-dev
    # headless GUI tests (Xlib for the window tests), the demo vocal and the font script
    xvfb xauth libx11-dev espeak-ng sox python3 python3-fonttools libfreetype-dev
    # the display's test extension: the host test clicks and types through the display as a user does
    libxtst-dev
    # the readers of outside XML and JSON (plug-in states, presets, the setup's records, update documents)
    libexpat1-dev nlohmann-json3-dev
    # a memory checker for the update manifest reader's guard against reads past the end of a text
    valgrind
    # setfacl: the tests give folders ACL entries for throwaway accounts, as a user or administrator would
    acl
)

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
