#!/usr/bin/env bash
# Installs what the build, the app and the tests need. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config ccache
  libgtkmm-4.0-dev libwebkitgtk-6.0-dev libadwaita-1-dev
  nlohmann-json3-dev libsoup-3.0-dev libssl-dev libfontconfig-dev libgtest-dev
  xvfb xauth x11-utils dbus dbus-x11 shared-mime-info fonts-dejavu-core xdotool
)

# Node.js and npm: Debian's, unless the machine already has its own.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm packages for the reader page and the font files, exactly as locked.
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
