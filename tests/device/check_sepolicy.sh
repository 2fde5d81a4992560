#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Compiles the device kit's SELinux snippets (device/sepolicy) into a
# minimal policy of the platform types they name, and checks what the
# compiled policy grants:
#   - checkpolicy accepts zv_factory.te and genfs_contexts (every type,
#     attribute, class, permission and macro known; the neverallow of
#     policy_tail.conf holds: the domain writes no file but the LEDs');
#   - sefcontext_compile accepts file_contexts against that policy;
#   - sesearch finds each access a factory tool needs, and seinfo the
#     sysfs_leds labels of the genfscon lines;
#   - changed copies of the snippets (a wrong type, a rule that grants
#     too much, a file_contexts type the policy lacks) are refused.
#
# usage: check_sepolicy.sh SOURCE_ROOT WORK_DIR
set -euo pipefail
PATH=$PATH:/usr/sbin   # sefcontext_compile
here=$(cd "$(dirname "$0")" && pwd)
root=$1 work=$2
kit=$root/device/sepolicy
rm -rf "$work"; mkdir -p "$work"
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

# build DIR TE GENFS FC: policy.conf, policy.bin and file_contexts.bin in DIR.
build() {
  local dir=$1 te=$2 genfs=$3 fc=$4
  mkdir -p "$dir"
  m4 -s "$here/policy_macros.m4" "$here/policy_head.conf" "$te" \
    "$here/policy_tail.conf" "$genfs" >"$dir/policy.conf" &&
  checkpolicy -M -c 30 -o "$dir/policy.bin" "$dir/policy.conf" >"$dir/checkpolicy.out" 2>&1 &&
  sefcontext_compile -p "$dir/policy.bin" -o "$dir/file_contexts.bin" "$fc" >"$dir/fc.out" 2>&1
}

if ! build "$work/kit" "$kit/zv_factory.te" "$kit/genfs_contexts" "$kit/file_contexts"; then
  cat "$work/kit/"*.out >&2 || true
  echo "FAIL: the device kit's policy does not compile" >&2
  exit 1
fi
echo "ok: checkpolicy and sefcontext_compile accept the kit"

policy=$work/kit/policy.bin
# Each row: source, target, class, permissions that must all be granted.
access=(
  "zv_factory sysfs_leds file open,read,write,getattr"
  "zv_factory sysfs_leds dir search,read,open"
  "zv_factory sysfs_leds lnk_file read"
  "zv_factory sysfs dir search"
  "zv_factory sysfs lnk_file read"
  "init zv_factory process transition"
  "zv_factory zv_factory_exec file entrypoint"
)
for row in "${access[@]}"; do
  read -r src tgt cls perms <<<"$row"
  out=$(sesearch -A -s "$src" -t "$tgt" -c "$cls" -p "$perms" "$policy")
  granted=$(grep -o '{[^}]*}\|[a-z_]*;$' <<<"$out" | tr -d "{};" | tr " " "\n" | sort -u || true)
  for perm in ${perms//,/ }; do
    grep -qx "$perm" <<<"$granted" || problem "$src may not $perm $tgt:$cls"
  done
done
sesearch -T -s init -t zv_factory_exec -c process "$policy" | grep -q 'type_transition init zv_factory_exec:process zv_factory;' ||
  problem "init does not enter zv_factory from zv_factory_exec"
genfs=$(seinfo "$policy" --genfscon)
while read -r path; do
  grep -q "genfscon sysfs $path .*:sysfs_leds:s0" <<<"$genfs" || problem "genfscon for $path is not sysfs_leds"
done < <(awk '$1 == "genfscon" { print $3 }' "$kit/genfs_contexts")
[ "$fail" -eq 0 ] && echo "ok: the compiled policy grants the accesses and labels"

# Changed copies that must be refused: name, file, perl substitution, the
# message expected from the tool that refuses it (an extended regex).
rows=(
  "label of an unknown type" genfs_contexts 's/:sysfs_leds:/:sysfs_led:/'
  'type sysfs_led is not defined|invalid context'

  "write access beyond the LEDs" zv_factory.te 's/(allow zv_factory sysfs_leds:file rw_file_perms;)/$1\nallow zv_factory sysfs:file write;/'
  'neverallow'

  "unknown permission" zv_factory.te 's/sysfs:dir search;/sysfs:dir searchx;/'
  'permission searchx is not defined'

  "file_contexts of an unknown type" file_contexts 's/:sysfs_leds:/:sysfs_ledz:/'
  'sysfs_ledz|invalid context'
)
for ((i = 0; i < ${#rows[@]}; i += 4)); do
  name=${rows[i]} file=${rows[i+1]} edit=${rows[i+2]} expect=${rows[i+3]}
  dir=$work/fault$((i / 4))
  mkdir -p "$dir"
  for f in zv_factory.te genfs_contexts file_contexts; do cp "$kit/$f" "$dir/$f.in"; done
  perl -0pe "$edit" "$kit/$file" >"$dir/$file.in"
  if cmp -s "$kit/$file" "$dir/$file.in"; then
    problem "$name: the change does not apply to $file"; continue
  fi
  if build "$dir" "$dir/zv_factory.te.in" "$dir/genfs_contexts.in" "$dir/file_contexts.in"; then
    problem "$name: accepted"
  elif ! cat "$dir"/*.out | grep -Eq -- "$expect"; then
    problem "$name: refused without: $expect"; cat "$dir"/*.out >&2
  else
    echo "ok: $name: $(cat "$dir"/*.out | grep -E -m1 -- "$expect")"
  fi
done
exit $fail
