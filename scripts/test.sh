#!/usr/bin/env bash
# Sets up, builds and runs every test. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup.sh
scripts/format-check.sh
scripts/build.sh
dir="${QUILLMERE_BUILD_DIR:-build}"

# Reader page logic under node's test runner.
if [ -d resources/Reader/tests ]; then node --test resources/Reader/tests/; fi

# C++ tests; the GTK and WebKit ones need a display and a session bus.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
export GSETTINGS_BACKEND=memory
run=(ctest --test-dir "$dir" --output-on-failure -j "$(nproc)")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "${run[@]}"
elif [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-run-session -- "${run[@]}"
else
  "${run[@]}"
fi
