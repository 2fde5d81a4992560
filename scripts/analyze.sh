#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Static analysis of the shipped code: clang-tidy (the checks of .clang-tidy)
# and cppcheck over format/, light/ and the tool's sources under scripts/, with
# the headers of include/, format/ and scripts/ they include, each file with the
# flags of the native build (its compile_commands.json). Any finding of either
# fails the run; a finding that is kept is suppressed at its line, with the
# reason (NOLINT(check) for clang-tidy, cppcheck-suppress id for cppcheck).
#
#   scripts/analyze.sh            the native build tree build/ (configured if needed)
#   BUILD_DIR=DIR scripts/analyze.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
CLANG_TIDY=${CLANG_TIDY:-clang-tidy-14}

# The compile commands of the native build; configuring writes them, no
# compiler runs.
if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi

# Only the shipped sources: the tests, fuzzers and benchmarks are not
# analysed. zv-light/main.cpp is there twice (with and without --simulate), and
# both are analysed.
OUT="$BUILD_DIR/analysis"
rm -rf "$OUT"
mkdir -p "$OUT/tidy"
python3 - "$BUILD_DIR/compile_commands.json" "$OUT/compile_commands.json" "$ROOT" <<'EOF'
import json, os, sys
source, target, root = sys.argv[1:4]
shipped = tuple(os.path.join(root, d) + os.sep for d in ("format", "light", "zv-light"))
entries = [e for e in json.load(open(source))
           if os.path.join(e["directory"], e["file"]).startswith(shipped)]
if not entries:
    sys.exit(f"analyze: no shipped sources in {source}")
json.dump(entries, open(target, "w"), indent=1)
EOF
mapfile -t FILES < <(python3 -c 'import json, sys
print("\n".join(sorted({e["file"] for e in json.load(open(sys.argv[1]))})))' "$OUT/compile_commands.json")
echo "analyze: ${#FILES[@]} sources"

# clang-tidy, one process per source; .clang-tidy turns every warning into
# an error, so a finding is a non-zero exit. The analyzer takes the
# functions of headers as starting points too (by default it enters them
# only from a call in the source), so that an inline function of include/
# that no source calls yet is analysed as well.
tidy_failed=0
export CLANG_TIDY OUT
printf '%s\n' "${FILES[@]}" |
  xargs -P "$JOBS" -I{} sh -c '"$CLANG_TIDY" -p "$OUT" --quiet --extra-arg=-Xclang --extra-arg=-analyzer-opt-analyze-headers "$1" >"$OUT/tidy/$(basename "$1").log" 2>&1 ||
    echo "$1" >>"$OUT/tidy/failed"' sh {}
if [ -s "$OUT/tidy/failed" ]; then
  tidy_failed=1
  for f in $(sort "$OUT/tidy/failed"); do
    grep -v " warnings\? generated\.$" "$OUT/tidy/$(basename "$f").log" | sed "s|$ROOT/||g" || true
  done
fi
# A header's finding is reported by every source that includes it: counted once.
echo "analyze: clang-tidy: $(cat "$OUT"/tidy/*.log | grep -E '(warning|error): .*\]$' | sort -u | wc -l) findings"

# cppcheck: warnings, style, performance and portability. Left out, one
# reason each:
#   useStlAlgorithm  the loops it names are in constexpr table builders and
#                    checks, and the C++17 algorithms are not constexpr
#   readdirCalled    it asks for readdir_r, which glibc deprecates: readdir is
#                    safe on a directory stream that one thread owns
cppcheck_failed=0
cppcheck --project="$OUT/compile_commands.json" --quiet -j "$JOBS" \
  --std=c++17 --library=posix --inline-suppr \
  --enable=warning,style,performance,portability \
  --suppress=useStlAlgorithm --suppress=readdirCalled \
  --error-exitcode=1 --template='{file}:{line}:{column}: {severity}: {message} [{id}]' \
  >"$OUT/cppcheck.log" 2>&1 || cppcheck_failed=1
sed "s|$ROOT/||g" "$OUT/cppcheck.log" | sort -u
echo "analyze: cppcheck: $(grep -c '\]$' "$OUT/cppcheck.log" || true) findings"

if [ "$tidy_failed" -ne 0 ] || [ "$cppcheck_failed" -ne 0 ]; then
  echo "analyze: FAILED (fix the finding, or suppress it at its line with the reason)" >&2
  exit 1
fi
echo "analyze: no findings"
