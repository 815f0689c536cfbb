#!/usr/bin/env bash
# Checks that every C++ file of src/ and tests/ is formatted as .clang-format says. Exits non-zero
# and names the files that are not. Off until the tree has been formatted once: set
# QUILLMERE_FORMAT_CHECK=1 to run it (test.sh passes it on).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${QUILLMERE_FORMAT_CHECK:-0}" != 1 ]; then
  echo "format check: off (QUILLMERE_FORMAT_CHECK=1 turns it on)"
  exit 0
fi
if ! command -v clang-format >/dev/null; then
  echo "format check: skipped, clang-format is not installed (scripts/setup.sh installs it)"
  exit 0
fi
git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' | xargs -0 clang-format --dry-run --Werror
echo "format check: every file is formatted"
