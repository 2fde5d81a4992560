# SPDX-License-Identifier: Apache-2.0
# The permission sets and rule macros that device/sepolicy uses, written as
# the platform policy's global_macros and te_macros define them (their
# permission lists reduced to the classes of minimal_policy.conf).
define(`r_file_perms', `{ getattr open read ioctl lock map watch watch_reads }')
define(`w_file_perms', `{ open append write lock map }')
define(`rw_file_perms', `{ r_file_perms w_file_perms }')
define(`r_dir_perms', `{ open getattr read search ioctl lock watch watch_reads }')

define(`r_dir_file', `
allow $1 $2:dir r_dir_perms;
allow $1 $2:{ file lnk_file } r_file_perms;
')
define(`domain_trans', `
allow $1 $2:file { getattr open read execute map };
allow $1 $3:process transition;
allow $3 $2:file { entrypoint open read execute getattr map };
allow $3 $1:process sigchld;
')
define(`domain_auto_trans', `
domain_trans($1,$2,$3)
type_transition $1 $2:process $3;
')
define(`init_daemon_domain', `
domain_auto_trans(init, $1_exec, $1)
')
define(`get_prop', `
allow $1 $2:file { getattr open read map };
')
dnl The platform's set_prop also connects to init's property socket, a
dnl class this minimal policy leaves out.
define(`set_prop', `
allow $1 $2:property_service set;
get_prop($1, $2)
')
define(`vendor_internal_prop', `
type $1, property_type, vendor_property_type, vendor_internal_property_type;
neverallow { coredomain -init } $1:file { read open getattr map write append };
')
