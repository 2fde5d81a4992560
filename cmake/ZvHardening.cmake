# SPDX-License-Identifier: Apache-2.0
# Protections of the code we ship (the library, the objects it is made of,
# and the zv-light tool), the ones a platform build such as Android's applies:
#
#   -fstack-protector-strong      canaries in every function with a local array
#                                 or an address-taken local
#   -D_FORTIFY_SOURCE=2           the C library's checked variants of the
#                                 printf family, memcpy & co. (needs -O1 or
#                                 more, so not in Debug builds)
#   -fcf-protection=full          x86-64: endbr64 landing pads (IBT) and
#                                 shadow-stack compatible code (SHSTK)
#   -mbranch-protection=standard  AArch64: BTI landing pads and signed return
#                                 addresses (PAC)
#   -z noexecstack, -z relro, -z now
#                                 no executable stack, read-only relocations,
#                                 every symbol bound at load
#
# glibc and bionic both provide the fortified functions. Whether the IBT/SHSTK
# or BTI/PAC property reaches the linked file depends on the C library's and
# the compiler's start files, which must carry it too (the linker keeps only
# what every input has); tests/package/check_hardening.sh checks both.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fcf-protection=full ZV_HAVE_CF_PROTECTION)
check_cxx_compiler_flag(-mbranch-protection=standard ZV_HAVE_BRANCH_PROTECTION)

set(ZV_HARDENING_COMPILE_OPTIONS
  -fstack-protector-strong
  $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
  $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
set(ZV_CONTROL_FLOW_PROPERTY "")
if(ZV_HAVE_CF_PROTECTION)
  list(APPEND ZV_HARDENING_COMPILE_OPTIONS -fcf-protection=full)
  set(ZV_CONTROL_FLOW_PROPERTY "x86 feature: IBT, SHSTK")
elseif(ZV_HAVE_BRANCH_PROTECTION)
  list(APPEND ZV_HARDENING_COMPILE_OPTIONS -mbranch-protection=standard)
  set(ZV_CONTROL_FLOW_PROPERTY "AArch64 feature: BTI, PAC")
endif()
set(ZV_HARDENING_LINK_OPTIONS -Wl,-z,noexecstack -Wl,-z,relro -Wl,-z,now)

# Compile options for the objects of a shipped target.
function(zv_harden_objects target)
  target_compile_options(${target} PRIVATE ${ZV_HARDENING_COMPILE_OPTIONS})
endfunction()

# Compile and link options for a shipped library or program.
function(zv_harden_binary target)
  zv_harden_objects(${target})
  target_link_options(${target} PRIVATE ${ZV_HARDENING_LINK_OPTIONS})
endfunction()
