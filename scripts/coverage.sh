#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Line and branch coverage of format/ and light/ by the native suite: the
# whole suite built with gcov counters (ZV_COVERAGE, unoptimised so that
# each line and branch is the source's own) in build-coverage/, run by
# ctest, and summarised by gcovr: lines and branches per file and in total,
# then every line of format/ and light/ that no test executed, with its code.
#
# Branches that only the compiler made (exception paths of C++ calls, and
# ones it proved unreachable) are left out of the branch counts.
#
# gcov writes the counts when a process ends through exit(); the simulated
# LED tree's children leave with _exit(), so the run preloads
# scripts/coverage_exit.c, whose _exit() is exit() in the programs of the
# coverage build tree.
#
#   scripts/coverage.sh           build, run and report
#   BUILD_DIR=DIR scripts/coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-coverage}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DZV_COVERAGE=ON >/dev/null
cmake --build "$BUILD_DIR" -j"$JOBS"
# Counts of an earlier run would add to this one's.
find "$BUILD_DIR" -name '*.gcda' -delete
gcc -O2 -shared -fPIC -Wall -Wextra "$ROOT/scripts/coverage_exit.c" -o "$BUILD_DIR/coverage_exit.so"
(cd "$BUILD_DIR" && ZV_COVERAGE_PROGRAMS="$BUILD_DIR/" LD_PRELOAD="$BUILD_DIR/coverage_exit.so" \
  ctest --output-on-failure -j"$JOBS")

REPORT="$BUILD_DIR/coverage"
mkdir -p "$REPORT"
GCOVR=(gcovr --root "$ROOT" --object-directory "$BUILD_DIR" --filter 'format/' --filter 'light/'
  --exclude-unreachable-branches --exclude-throw-branches)
"${GCOVR[@]}" --json "$REPORT/coverage.json" --txt "$REPORT/lines.txt" \
  --json-summary "$REPORT/summary.json"
echo
echo "coverage of format/ and light/ by the native suite"
python3 - "$REPORT/summary.json" "$REPORT/coverage.json" "$ROOT" <<'EOF'
import json, os, sys
summary, detail, root = sys.argv[1:4]
s = json.load(open(summary))

def pct(done, total):
    return f"{100.0 * done / total:5.1f}%" if total else "    -"

print(f"{'file':<28} {'lines':>13} {'':>6} {'branches':>13} {'':>6}")
for f in s["files"]:
    print(f"{f['filename']:<28} {f['line_covered']:>6}/{f['line_total']:<6} {pct(f['line_covered'], f['line_total'])}"
          f" {f['branch_covered']:>6}/{f['branch_total']:<6} {pct(f['branch_covered'], f['branch_total'])}")
print(f"{'total':<28} {s['line_covered']:>6}/{s['line_total']:<6} {pct(s['line_covered'], s['line_total'])}"
      f" {s['branch_covered']:>6}/{s['branch_total']:<6} {pct(s['branch_covered'], s['branch_total'])}")

print()
print("lines no test executed:")
missed = 0
for f in sorted(json.load(open(detail))["files"], key=lambda f: f["file"]):
    source = open(os.path.join(root, f["file"]), encoding="utf-8").read().split("\n")
    for line in f["lines"]:
        if not line["gcovr/noncode"] and line["count"] == 0:
            missed += 1
            print(f"  {f['file']}:{line['line_number']}: {source[line['line_number'] - 1].strip()}")
if missed == 0:
    print("  none")
EOF
