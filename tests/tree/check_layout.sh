#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# docs/layout.md names every entry of the tree at the top and one level
# down: each tracked file or folder there must appear on the page as a path
# in backquotes (`format/`, `format/entry.cpp`, `tests/format/`), so that a
# new file or folder is placed and described rather than passed over.
#
# usage: check_layout.sh SOURCE_ROOT
set -euo pipefail
cd "$1"
page=docs/layout.md
[ -f "$page" ] || { echo "FAIL: $page is missing" >&2; exit 1; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard)
else
  files=$(find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||')
fi
# The entries: a top-level file or folder, and below each folder its files
# and folders (a folder with a trailing "/").
entries=$(awk -F/ '{
    if (NF == 1) { print $1 } else { print $1 "/" }
    if (NF == 2) { print $1 "/" $2 } else if (NF > 2) { print $1 "/" $2 "/" }
  }' <<<"$files" | sort -u)
# Every path the page writes in backquotes.
named=$(grep -o '`[^`]*`' "$page" | tr -d '`' | sort -u)

missing=$(comm -23 <(echo "$entries") <(echo "$named"))
if [ -n "$missing" ]; then
  echo "FAIL: $page has no row for:" >&2
  sed 's/^/  /' <<<"$missing" >&2
  exit 1
fi
echo "layout: $page names all $(wc -l <<<"$entries") entries of the top level and one level down"
