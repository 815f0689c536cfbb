#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and launches Quillmere with the given files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
dir="${QUILLMERE_BUILD_DIR:-$root/build}"
exec "$dir/src/quillmere" "$@"
