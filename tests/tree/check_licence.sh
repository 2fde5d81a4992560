#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The licence of the tree: LICENSE is the Apache License 2.0 (Debian's copy
# of the text, where the machine has it), NOTICE names it, and every source
# and script carries the line "SPDX-License-Identifier: Apache-2.0" in a
# comment at its top (the first line, or the second after a "#!" line).
#
# Every file under version control is either such a source or script, or
# one of the kinds that carry no comment (documents, licence texts, data):
# a file of any other kind fails too, so that a new kind is decided on
# rather than passed over.
#
# usage: check_licence.sh SOURCE_ROOT
set -euo pipefail
root=$1
cd "$root"
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

debian_text=/usr/share/common-licenses/Apache-2.0
if [ -f "$debian_text" ]; then
  cmp -s LICENSE "$debian_text" || problem "LICENSE is not the text of $debian_text"
else
  grep -q 'Apache License' LICENSE && grep -q 'Version 2.0, January 2004' LICENSE ||
    problem "LICENSE is not the Apache License 2.0"
fi
grep -q 'Apache License, Version 2.0' NOTICE || problem "NOTICE does not name the Apache License 2.0"
grep -Eq '^Copyright [0-9]{4}' NOTICE || problem "NOTICE has no copyright line"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard)
else
  files=$(find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||')
fi

# Kinds without a comment line: documents, licence texts, generated charts,
# fuzzer seeds (their bytes are the input) and git's own files.
exempt() {
  case "$1" in
    *.md | *.svg | LICENSE | NOTICE | .gitignore | fuzz/corpus/*) return 0 ;;
  esac
  return 1
}
# Sources and scripts, by name, and any file that starts with "#!".
needs_line() {
  case "$1" in
    *.c | *.cpp | *.h | *.go | *.sh | *.py | *.cmake | *.cmake.in | *.pc.in | CMakeLists.txt | */CMakeLists.txt | \
      Android.bp | *.map | *.dict | *.rc | *.te | *_contexts | *.conf | *.m4 | *.supp | *.bash | *.1 | *.1.in | */public.libraries.txt | */wide_reload_fixture.txt | .clang-tidy | .ci/run)
      return 0 ;;
  esac
  [ "$(head -c 2 "$1")" = '#!' ]
}

checked=0
while IFS= read -r f; do
  [ -f "$f" ] || continue
  if exempt "$f"; then
    continue
  elif needs_line "$f"; then
    checked=$((checked + 1))
    top=$(head -n 2 "$f")
    first=$(sed -n 1p <<<"$top")
    [[ $first == '#!'* ]] && top=$(sed -n 2p <<<"$top") || top=$first
    [[ $top =~ ^(//|#|/\*|\.\\\")\ SPDX-License-Identifier:\ Apache-2\.0( \*/)?$ ]] ||
      problem "$f: no SPDX-License-Identifier: Apache-2.0 line at its top"
  else
    problem "$f: neither a source or script (SPDX line) nor a kind without comments; add the line or list its kind in $0"
  fi
done <<<"$files"
[ "$fail" -eq 0 ] && echo "licence: LICENSE, NOTICE, and the SPDX line in all $checked sources and scripts"
exit $fail
