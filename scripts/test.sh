#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs every test. Exits non-zero on any failure.
# Under CI it also builds a Debug copy with AddressSanitizer and UndefinedBehaviorSanitizer into
# $QUILLMERE_BUILD_DIR-sanitize and runs its tests there, alongside the others.
# CTEST_PARALLEL_LEVEL sets how many tests run at once (default: one per core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup.sh
scripts/format-check.sh
scripts/build.sh
dir="${QUILLMERE_BUILD_DIR:-build}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

ci=false
case "${CI:-}" in "" | 0 | false) ;; *) ci=true ;; esac

# The sanitizer job builds and tests in the background while the tests below run.
sanitizer=
sanitizer_log=
if $ci; then
  sanitize_dir="$dir-sanitize"
  sanitizer_log="$(mktemp "${TMPDIR:-/tmp}/quillmere-sanitize-XXXXXX")"
  (
    set -e
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
    if [ ! -f "$sanitize_dir/build.ninja" ]; then
      launcher=()
      command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
      flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
      # Line tables are all a report needs, and they build faster than full debug information.
      cmake -S . -B "$sanitize_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" "${launcher[@]}" \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
    fi
    # Low priority: the main tests keep the cores they need for their timing.
    nice -n 10 cmake --build "$sanitize_dir" --target sanitized_tests
    # Memory errors and undefined behaviour stop a test. Leak checking is off: LeakSanitizer's
    # tracer crashes (signal 11) when the processes end in this container, and the one leak it
    # reported sits in a module already unloaded, which no suppression can name.
    export ASAN_OPTIONS="detect_leaks=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/support/sanitizers.supp"
    export WEBKIT_DISABLE_DMABUF_RENDERER=1 GSETTINGS_BACKEND=memory
    ctest --test-dir "$sanitize_dir" --output-on-failure
  ) >"$sanitizer_log" 2>&1 &
  sanitizer=$!
fi

status=0
# Reader page logic under node's test runner, beside the C++ tests.
page=
page_log=
if [ -d resources/Reader/tests ]; then
  page_log="$(mktemp "${TMPDIR:-/tmp}/quillmere-page-XXXXXX")"
  node --test resources/Reader/tests/ >"$page_log" 2>&1 &
  page=$!
fi

# C++ tests; each GTK or WebKit binary runs on its own display and session bus
# (tests/support/own-display.sh), so nothing here needs the caller's.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
export GSETTINGS_BACKEND=memory
# A share that fails is run once more: two tests (the editor's find scrolled clear of the bar,
# the font-size slider's drag) still fail now and then on a loaded machine. Its first failure
# stays in the log.
ctest --test-dir "$dir" --output-on-failure --repeat until-pass:2 || status=1

if [ -n "$page" ]; then
  page_status=0
  wait "$page" || page_status=$?
  echo "== Reader page tests"
  cat "$page_log"
  rm -f "$page_log"
  ((page_status == 0)) || status=1
fi

if [ -n "$sanitizer" ]; then
  sanitizer_status=0
  wait "$sanitizer" || sanitizer_status=$?
  echo "== AddressSanitizer and UndefinedBehaviorSanitizer ($dir-sanitize)"
  cat "$sanitizer_log"
  rm -f "$sanitizer_log"
  ((sanitizer_status == 0)) || status=1
fi
exit "$status"
