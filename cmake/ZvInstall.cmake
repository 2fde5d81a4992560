# SPDX-License-Identifier: Apache-2.0
# Install rules: the shared library, its public headers, a pkg-config file and
# a CMake package with the imported target zv_light_fac_rgb::zv_light_fac_rgb.
#
#   <prefix>/<libdir>/zv_light_fac_rgb.so
#   <prefix>/<bindir>/zv-light
#   <prefix>/<mandir>/man1/zv-light.1, <prefix>/<datadir>/bash-completion/completions/zv-light
#   <prefix>/<includedir>/zv_light_fac_rgb/{kel_format.h,zv_light.h}
#   <prefix>/<libdir>/pkgconfig/zv_light_fac_rgb.pc
#   <prefix>/<libdir>/cmake/zv_light_fac_rgb/zv_light_fac_rgb{Config,ConfigVersion,Targets}.cmake
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZV_INSTALL_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/zv_light_fac_rgb)
set(ZV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zv_light_fac_rgb)

install(TARGETS zv_light_fac_rgb EXPORT zv_light_fac_rgbTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${ZV_INSTALL_INCLUDE_SUBDIR})
# The LED tool, which finds the library at ../<libdir> from its own directory.
install(TARGETS zv-light RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Every header of include/, the one public include directory.
install(DIRECTORY ${ZV_PUBLIC_INCLUDE_DIR}/
  DESTINATION ${ZV_INSTALL_INCLUDE_SUBDIR}
  FILES_MATCHING PATTERN "*.h")

install(EXPORT zv_light_fac_rgbTargets
  NAMESPACE zv_light_fac_rgb::
  DESTINATION ${ZV_INSTALL_CMAKEDIR})
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/zv_light_fac_rgbConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zv_light_fac_rgbConfig.cmake
  INSTALL_DESTINATION ${ZV_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/zv_light_fac_rgbConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/zv_light_fac_rgbConfig.cmake
  ${PROJECT_BINARY_DIR}/zv_light_fac_rgbConfigVersion.cmake
  DESTINATION ${ZV_INSTALL_CMAKEDIR})

# The pkg-config file is written when the install runs: its prefix is
# relative to the file's own directory (${pcfiledir}), so the installed tree
# can be copied or moved; only an absolute libdir makes it record the prefix
# of `cmake --install --prefix P` (DESTDIR is never part of it).
install(CODE "
  set(ZV_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/zv_light_fac_rgb.pc.in\")
  set(ZV_PC_OUTPUT \"${PROJECT_BINARY_DIR}/zv_light_fac_rgb.pc\")
  set(ZV_PC_LIBDIR_REL \"${CMAKE_INSTALL_LIBDIR}\")
  set(ZV_PC_INCLUDEDIR_REL \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/ZvWritePkgConfig.cmake)
install(FILES ${PROJECT_BINARY_DIR}/zv_light_fac_rgb.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# zv-light's manual page and bash completion.
install(FILES ${PROJECT_BINARY_DIR}/zv-light.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/zv-light/zv-light.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zv-light)
