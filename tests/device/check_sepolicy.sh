#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Compiles the device kit's SELinux snippets (device/sepolicy) into a
# minimal policy of the platform types they name, and checks what the
# compiled policy grants:
#   - checkpolicy accepts zv_factory.te and genfs_contexts (every type,
#     attribute, class, permission and macro known; the neverallow rules of
#     policy_tail.conf and of the property macro hold: the domain writes no
#     file but the LEDs', is entered from zv_factory_exec alone and by init
#     alone, holds no capability, and no system process reads the service's
#     property);
#   - sefcontext_compile accepts file_contexts against that policy;
#   - sesearch finds each access the factory service needs (init's
#     transition into zv_factory through zv_factory_exec included),
#     selabel_lookup the label zv_factory_exec on the executable that
#     device/init.zv-light.rc runs, seinfo the sysfs_leds labels of the
#     genfscon lines and a vendor-internal property type for each line of
#     property_contexts;
#   - changed copies of the snippets (a wrong type, a rule that grants too
#     much, a file_contexts type the policy lacks, the executable labelled
#     otherwise, no transition, a capability, a system process given the property, a
#     property_contexts type that is no property) are refused.
#
# usage: check_sepolicy.sh SOURCE_ROOT WORK_DIR
set -euo pipefail
PATH=$PATH:/usr/sbin   # sefcontext_compile, selabel_lookup
here=$(cd "$(dirname "$0")" && pwd)
root=$1 work=$2
kit=$root/device/sepolicy
files=(zv_factory.te genfs_contexts file_contexts property_contexts)
rm -rf "$work"; mkdir -p "$work"
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }
# The executable of the factory service: the second word of the service line.
executable=$(awk '$1 == "service" { print $3; exit }' "$root/device/init.zv-light.rc")
[ -n "$executable" ] || { echo "FAIL: no service in device/init.zv-light.rc" >&2; exit 1; }

# build DIR: policy.conf, policy.bin and file_contexts.bin in DIR, from the
# snippets DIR/<name>.in.
build() {
  local dir=$1
  m4 -s "$here/policy_macros.m4" "$here/policy_head.conf" "$dir/zv_factory.te.in" \
    "$here/policy_tail.conf" "$dir/genfs_contexts.in" >"$dir/policy.conf" &&
  checkpolicy -M -c 30 -o "$dir/policy.bin" "$dir/policy.conf" >"$dir/checkpolicy.out" 2>&1 &&
  sefcontext_compile -p "$dir/policy.bin" -o "$dir/file_contexts.bin" "$dir/file_contexts.in" >"$dir/fc.out" 2>&1
}

# examine DIR: what the compiled policy of DIR grants and labels; each
# shortfall is a line of DIR/examine.out. False when there is one.
examine() {
  local dir=$1 policy=$1/policy.bin row src tgt cls perms out granted perm path type context name
  : >"$dir/examine.out"
  short() { echo "$*" >>"$dir/examine.out"; }
  # Each row: source, target, class, permissions that must all be granted.
  local access=(
    "zv_factory sysfs_leds file open,read,write,getattr"
    "zv_factory sysfs_leds dir search,read,open"
    "zv_factory sysfs_leds lnk_file read"
    "zv_factory sysfs dir search"
    "zv_factory sysfs lnk_file read"
    "zv_factory vendor_file file open,read,getattr,map,execute"
    "zv_factory vendor_file dir search,open,read"
    "init zv_factory_exec file execute,open,read,getattr"
    "init zv_factory process transition"
    "zv_factory zv_factory_exec file entrypoint"
    "factory_test vendor_zv_light_prop property_service set"
  )
  for row in "${access[@]}"; do
    read -r src tgt cls perms <<<"$row"
    out=$(sesearch -A -s "$src" -t "$tgt" -c "$cls" -p "$perms" "$policy" 2>&1 || true)
    granted=$(grep -o '{[^}]*}\|[a-z_]*;$' <<<"$out" | tr -d "{};" | tr " " "\n" | sort -u || true)
    for perm in ${perms//,/ }; do
      grep -qx "$perm" <<<"$granted" || short "$src may not $perm $tgt:$cls"
    done
  done
  sesearch -T -s init -t zv_factory_exec -c process "$policy" 2>/dev/null |
    grep -q 'type_transition init zv_factory_exec:process zv_factory;' ||
    short "init does not enter zv_factory from zv_factory_exec"
  context=$(selabel_lookup -b file -k "$executable" -f "$dir/file_contexts.bin" 2>&1 || true)
  grep -q 'u:object_r:zv_factory_exec:s0$' <<<"$context" ||
    short "$executable is labelled ${context#Default context: }, not zv_factory_exec"
  local genfs
  genfs=$(seinfo "$policy" --genfscon)
  while read -r path; do
    grep -q "genfscon sysfs $path .*:sysfs_leds:s0" <<<"$genfs" || short "genfscon for $path is not sysfs_leds"
  done < <(awk '$1 == "genfscon" { print $3 }' "$dir/genfs_contexts.in")
  while read -r name context; do
    type=$(cut -d: -f3 <<<"$context")
    seinfo -x -t "$type" "$policy" 2>/dev/null | grep -qw vendor_internal_property_type ||
      short "property_contexts: $name has type $type, not a vendor-internal property type"
  done < <(awk '!/^#/ && NF { print $1, $2 }' "$dir/property_contexts.in")
  [ ! -s "$dir/examine.out" ]
}

mkdir -p "$work/kit"
for f in "${files[@]}"; do cp "$kit/$f" "$work/kit/$f.in"; done
if ! build "$work/kit"; then
  cat "$work/kit/"*.out >&2 || true
  echo "FAIL: the device kit's policy does not compile" >&2
  exit 1
fi
echo "ok: checkpolicy and sefcontext_compile accept the kit"
if examine "$work/kit"; then
  echo "ok: the compiled policy grants the accesses and labels ($executable: zv_factory_exec)"
else
  sed 's/^/FAIL: /' "$work/kit/examine.out" >&2; fail=1
fi

# Changed copies that must be refused: name, file, perl substitution, the
# message expected from the tool or the check that refuses it (an extended
# regex).
rows=(
  "label of an unknown type" genfs_contexts 's/:sysfs_leds:/:sysfs_led:/'
  'type sysfs_led is not defined|invalid context'

  "write access beyond the LEDs" zv_factory.te 's/(allow zv_factory sysfs_leds:file rw_file_perms;)/$1\nallow zv_factory sysfs:file write;/'
  'neverallow'

  "unknown permission" zv_factory.te 's/sysfs:dir search;/sysfs:dir searchx;/'
  'permission searchx is not defined'

  "file_contexts of an unknown type" file_contexts 's/:sysfs_leds:/:sysfs_ledz:/'
  'sysfs_ledz|invalid context'

  "the executable labelled another type" file_contexts 's/zv_factory_exec:s0/vendor_file:s0/'
  'zv-light is labelled u:object_r:vendor_file:s0, not zv_factory_exec'

  "no transition from init" zv_factory.te 's/^init_daemon_domain\(zv_factory\)$//m'
  'init may not transition zv_factory:process|init does not enter zv_factory'

  "another domain entering zv_factory" zv_factory.te 's/$/\ndomain_auto_trans(shell, zv_factory_exec, zv_factory)/'
  'neverallow'

  "a capability" zv_factory.te 's/$/\nallow zv_factory self:capability dac_override;/'
  'neverallow'

  "a system process reading the property" zv_factory.te 's/$/\nget_prop(shell, vendor_zv_light_prop)/'
  'neverallow'

  "a property type that is no property" property_contexts 's/:vendor_zv_light_prop:/:vendor_file:/'
  'has type vendor_file, not a vendor-internal property type'
)
for ((i = 0; i < ${#rows[@]}; i += 4)); do
  name=${rows[i]} file=${rows[i+1]} edit=${rows[i+2]} expect=${rows[i+3]}
  dir=$work/fault$((i / 4))
  mkdir -p "$dir"
  for f in "${files[@]}"; do cp "$kit/$f" "$dir/$f.in"; done
  perl -0pe "$edit" "$kit/$file" >"$dir/$file.in"
  if cmp -s "$kit/$file" "$dir/$file.in"; then
    problem "$name: the change does not apply to $file"; continue
  fi
  if build "$dir" && examine "$dir"; then
    problem "$name: accepted"
  elif ! cat "$dir"/*.out | grep -Eq -- "$expect"; then
    problem "$name: refused without: $expect"; cat "$dir"/*.out >&2
  else
    echo "ok: $name: $(cat "$dir"/*.out | grep -E -m1 -- "$expect")"
  fi
done
exit $fail
