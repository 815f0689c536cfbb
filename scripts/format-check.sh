#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every C++ file of src/, tests/ and bench/ is formatted as .clang-format says, and that
# every source names its licence. Exits non-zero and names the files that are not.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  # CI must check: the setup step installs clang-format there.
  if [ -n "${CI:-}" ]; then
    echo "format check: clang-format is not installed (scripts/setup.sh installs it)" >&2
    exit 1
  fi
  echo "format check: skipped, clang-format is not installed (scripts/setup.sh installs it)"
  exit 0
fi
git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' | xargs -0 clang-format --dry-run --Werror
echo "format check: every file is formatted"

# Every source, script and build file names its licence in its first lines.
untagged=$(git ls-files -- '*.cpp' '*.h' '*.h.in' '*.js' '*.mjs' '*.css' '*.sh' '*.cmake' '*CMakeLists.txt' '.ci/run' |
  while read -r file; do head -n 3 "$file" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' || echo "$file"; done)
if [ -n "$untagged" ]; then
  echo "licence check: these files have no SPDX-License-Identifier line at the top:" >&2
  echo "$untagged" >&2
  exit 1
fi
echo "licence check: every file names its licence"
