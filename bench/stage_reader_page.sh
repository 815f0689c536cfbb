#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Stages the resources with the reader page of an older commit, for reader_open --before:
#   bench/stage_reader_page.sh REF OUT [BUILD]
# OUT gets a copy of BUILD/share/quillmere (default: build) whose Reader folder holds the page
# of REF, bundled with this checkout's npm packages.
set -euo pipefail
ref=$1 out=$2 build=${3:-build}
repo=$(cd "$(dirname "$0")/.." && pwd)
# Inside the checkout, so the bundler finds node_modules.
src=$(mktemp -d "$repo/$build/page-XXXXXX")
trap 'rm -rf "$src"' EXIT
git -C "$repo" archive "$ref" resources/Reader | tar -x -C "$src"
rm -rf "$out"
cp -r "$repo/$build/share/quillmere" "$out"
rm -f "$out"/Reader/*.js "$out"/Reader/*.html "$out"/Reader/*.css
cp "$src"/resources/Reader/*.html "$src"/resources/Reader/*.css "$out/Reader/"
# The page's script, the highlighting worker and the math renderer, where REF has them.
for entry in main:reader highlighter:highlight mathml:math; do
  from=${entry%%:*} to=${entry##*:}
  [ -f "$src/resources/Reader/src/$from.js" ] || continue
  global=()
  [ "$to" = math ] && global=(--global-name=quillmereMath)
  "$repo/node_modules/.bin/esbuild" "$src/resources/Reader/src/$from.js" --bundle --format=iife \
    "${global[@]}" --target=es2020 --minify --legal-comments=none --log-level=warning --external:katex \
    --outfile="$out/Reader/$to.js"
done
