#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds into ./build (or $QUILLMERE_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${QUILLMERE_BUILD_DIR:-build}"
# ccache takes compiles that use the precompiled header only with these; the base folder lets
# checkouts in other folders share its results.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
if [ ! -f "$dir/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # CI builds with warnings as errors.
  werror=()
  [ -n "${CI:-}" ] && werror=(-DQUILLMERE_WERROR=ON)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" "${werror[@]}"
fi
cmake --build "$dir"
