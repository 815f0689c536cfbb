#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on an X display and a session bus of its own, both ended when it ends, so test
# binaries can run side by side: tests/support/own-display.sh build/tests/test_view --gtest_filter=...
# The server picks a free display number itself (-displayfd), so launchers started together never
# race for one.
set -euo pipefail
if (($# == 0)); then
  echo "usage: $0 command [argument...]" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-display-XXXXXX")
server=
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server writes its display number to the pipe once it accepts clients.
mkfifo "$work/ready"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/ready" 2>"$work/server.log" &
server=$!
display=
if ! read -r -t 60 display <"$work/ready" || [ -z "$display" ]; then
  echo "own-display: the X server did not start" >&2
  cat "$work/server.log" >&2
  exit 1
fi

export DISPLAY=":$display"
unset WAYLAND_DISPLAY
# Not exec: the trap ends the server once the command has ended.
status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
