#!/usr/bin/env bash
# zv-light finds its library only where its user chose: --library, its own
# installation found from the running program, or the loader's search. Found
# as a fault once: an installed tool, its prefix moved, loaded a library
# planted at the build tree's path, and ran its constructor as root.
#
#   relocated_tool_test.sh BUILD_DIR LIBDIR WORK_DIR STRIP PLANTED_SO [EMULATOR...]
#
# Installs the build, moves the prefix, plants a library whose constructor
# leaves a marker at the build's library path (bind-mounted over it in a
# private mount namespace, so the build itself stays untouched), at the old
# prefix and in the working directory, and runs the moved tool: it must load
# the moved installation's library and never the planted one. Exit 77 (skip)
# where no private mount namespace can be made.
set -euo pipefail
build=$(realpath "$1") libdir=$2 work=$3 strip=$4 planted=$(realpath "$5"); shift 5
emulator=("$@")
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"; mkdir -p "$work/cwd"
work=$(realpath "$work")
cmake --install "$build" --prefix "$work/prefix" >/dev/null
tool=bin/zv-light
[ -x "$work/prefix/$tool" ] || fail "no $tool installed"

# No absolute path of the build or of the prefix is compiled in (debug
# information aside, which names the sources).
"$strip" --strip-debug -o "$work/zv-light.stripped" "$work/prefix/$tool"
for path in "$build" "$work/prefix"; do
  if grep -q -F "$path" "$work/zv-light.stripped"; then
    fail "the installed zv-light holds the path $path"
  fi
done

mv "$work/prefix" "$work/moved"
mkdir -p "$work/prefix/$libdir" "$work/prefix/bin"
for place in "$work/prefix/$libdir" "$work/prefix/bin" "$work/cwd"; do
  cp "$planted" "$place/zv_light_fac_rgb.so"
done
export ZV_PLANTED_MARKER=$work/marker

# The planted library is a working plant: loaded on purpose, its constructor runs.
(cd "$work/cwd" && "${emulator[@]}" "$work/moved/$tool" --library "$planted" --version >"$work/planted.out")
[ -f "$ZV_PLANTED_MARKER" ] || fail "the planted library left no marker when loaded with --library"
grep -q "PLANTED" "$work/planted.out" || fail "the planted library was not the one asked for"
rm -f "$ZV_PLANTED_MARKER"

if [ "$(id -u)" -eq 0 ]; then
  namespace=(unshare --mount --propagation private)
else
  namespace=(unshare --map-root-user --mount --propagation private)
fi
"${namespace[@]}" true 2>/dev/null || { echo "SKIP: no private mount namespace here"; exit 77; }
status=0
"${namespace[@]}" bash -c '
  set -e
  mount --bind "$1" "$2/zv_light_fac_rgb.so"
  cd "$3"; shift 3
  exec "$@" --version' bash "$planted" "$build" "$work/cwd" "${emulator[@]}" "$work/moved/$tool" \
  >"$work/moved.out" 2>"$work/moved.err" || status=$?
cat "$work/moved.out"
[ ! -f "$ZV_PLANTED_MARKER" ] || fail "the moved zv-light loaded a planted library: $(cat "$work/moved.out" "$work/moved.err")"
[ "$status" -eq 0 ] || fail "the moved zv-light --version exited with $status: $(cat "$work/moved.err")"
expected="$(realpath "$work/moved/$libdir")/zv_light_fac_rgb.so: Zevra Kelmor"
grep -q -F "$expected" "$work/moved.out" || fail "the moved zv-light did not load its own library ($expected)"
echo "moved installation: zv-light loaded $(realpath "$work/moved/$libdir")/zv_light_fac_rgb.so, no planted library"
