#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build, the app and the tests need. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config ccache
  libgtkmm-4.0-dev libwebkitgtk-6.0-dev libadwaita-1-dev
  nlohmann-json3-dev libsoup-3.0-dev libssl-dev libarchive-dev openssl glib-networking libfontconfig-dev libgtest-dev
  clang-format
  xvfb xauth x11-utils xdotool xclip openbox imagemagick dbus dbus-x11 libglib2.0-bin shared-mime-info fonts-dejavu-core
  librsvg2-common desktop-file-utils appstream dpkg-dev file lintian
)

# Node.js and npm: Debian's, unless the machine already has its own.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

# What shows that a package is usable: a command on PATH, a pkg-config module, or a file. The
# state dpkg records is not enough: a package can stay half-configured (dbus in a container)
# while everything it brings works.
declare -A probes=(
  [g++]="command g++" [cmake]="command cmake" [ninja-build]="command ninja"
  [pkg-config]="command pkg-config" [ccache]="command ccache"
  [libgtkmm-4.0-dev]="module gtkmm-4.0" [libwebkitgtk-6.0-dev]="module webkitgtk-6.0"
  [libadwaita-1-dev]="module libadwaita-1" [nlohmann-json3-dev]="file /usr/include/nlohmann/json.hpp"
  [libsoup-3.0-dev]="module libsoup-3.0" [libssl-dev]="module openssl" [libfontconfig-dev]="module fontconfig"
  [libgtest-dev]="module gtest" [clang-format]="command clang-format"
  [xvfb]="command Xvfb xvfb-run" [xauth]="command xauth" [x11-utils]="command xwininfo xprop"
  [xdotool]="command xdotool" [xclip]="command xclip" [openbox]="command openbox" [dbus]="command dbus-daemon dbus-run-session" [dbus-x11]="command dbus-launch"
  [libglib2.0-bin]="command gapplication gio" [shared-mime-info]="file /usr/share/mime/mime.cache"
  [fonts-dejavu-core]="file /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
  [librsvg2-common]="file /usr/lib/$(uname -m)-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-svg.so"
  [desktop-file-utils]="command desktop-file-validate update-desktop-database" [appstream]="command appstreamcli"
  [dpkg-dev]="command dpkg-shlibdeps dpkg-architecture" [file]="command file" [lintian]="command lintian"
  [nodejs]="command node" [npm]="command npm"
)

present() {
  local package=$1 probe kind
  probe=${probes[$package]:-}
  if [ -z "$probe" ]; then
    # No probe listed: any state in which the package's files are on disk will do.
    case "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" in
      installed | half-configured | unpacked | triggers-awaited | triggers-pending) return 0 ;;
      *) return 1 ;;
    esac
  fi
  read -r kind probe <<<"$probe"
  case $kind in
    command) for c in $probe; do command -v "$c" >/dev/null || return 1; done ;;
    module) command -v pkg-config >/dev/null && pkg-config --exists "$probe" ;;
    file) [ -e "$probe" ] ;;
  esac
}

missing=()
for p in "${packages[@]}"; do
  present "$p" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # The package lists are fetched only when a package cannot be installed from those at hand.
  if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"; then
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi

# npm packages for the reader page and the font files, exactly as locked.
# A node_modules that links to another checkout's packages belongs to that checkout: npm would
# empty the linked folder, so it is left alone.
if [ ! -L node_modules ] && { [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; }; then
  npm ci --no-audit --no-fund --loglevel=error
fi
