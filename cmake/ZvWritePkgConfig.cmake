# Install-time step of ZvInstall.cmake: writes zv_light_fac_rgb.pc for the
# prefix being installed to. Inputs: ZV_PC_TEMPLATE, ZV_PC_OUTPUT,
# ZV_PC_LIBDIR_REL, ZV_PC_INCLUDEDIR_REL, PROJECT_VERSION, CMAKE_INSTALL_PREFIX.
set(ZV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(zv_kind LIBDIR INCLUDEDIR)
  set(zv_dir "${ZV_PC_${zv_kind}_REL}")
  if(IS_ABSOLUTE "${zv_dir}")
    set(ZV_PC_${zv_kind} "${zv_dir}")
  else()
    set(ZV_PC_${zv_kind} "\${prefix}/${zv_dir}")
  endif()
endforeach()
configure_file("${ZV_PC_TEMPLATE}" "${ZV_PC_OUTPUT}" @ONLY)
