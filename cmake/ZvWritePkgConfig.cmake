# SPDX-License-Identifier: Apache-2.0
# Install-time step of ZvInstall.cmake: writes zv_light_fac_rgb.pc for the
# prefix being installed to. Inputs: ZV_PC_TEMPLATE, ZV_PC_OUTPUT,
# ZV_PC_LIBDIR_REL, ZV_PC_INCLUDEDIR_REL, PROJECT_VERSION, CMAKE_INSTALL_PREFIX.
#
# With a relative libdir the prefix is named from the .pc file's own place
# (${pcfiledir} is <prefix>/<libdir>/pkgconfig), so a copied or moved prefix
# keeps working; an absolute libdir names the install prefix itself.
if(IS_ABSOLUTE "${ZV_PC_LIBDIR_REL}")
  set(ZV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  set(ZV_PC_PREFIX "\${pcfiledir}/..")
  string(REPLACE "/" ";" zv_parts "${ZV_PC_LIBDIR_REL}")
  foreach(zv_part IN LISTS zv_parts)
    if(zv_part AND NOT zv_part STREQUAL ".")
      string(APPEND ZV_PC_PREFIX "/..")
    endif()
  endforeach()
endif()
foreach(zv_kind LIBDIR INCLUDEDIR)
  set(zv_dir "${ZV_PC_${zv_kind}_REL}")
  if(IS_ABSOLUTE "${zv_dir}")
    set(ZV_PC_${zv_kind} "${zv_dir}")
  else()
    set(ZV_PC_${zv_kind} "\${prefix}/${zv_dir}")
  endif()
endforeach()
configure_file("${ZV_PC_TEMPLATE}" "${ZV_PC_OUTPUT}" @ONLY)
