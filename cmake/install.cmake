# SPDX-License-Identifier: MIT
# The install, in three components, so that a distribution's packages can
# each take one (cmake --install <build> --component <name>):
#   half_runtime      the shared library (libhalf.so.N, or the DLL), the licence
#   half_development  the header, the static library or the shared one's link
#                     name and import library, the CMake package, half.pc
#   half_program      roundtrip and its manual page (HALF_INSTALL_ROUNDTRIP)
# A static and a shared build install side by side in one prefix: each has a
# targets file of its own (halfTargets-static.cmake, halfTargets-shared.cmake),
# halfConfig.cmake chooses one for half::half, and half.pc is the same from
# both.
include(CMakePackageConfigHelpers)

if(BUILD_SHARED_LIBS)
  set(HALF_VARIANT shared)
else()
  set(HALF_VARIANT static)
endif()

install(TARGETS half EXPORT halfTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT half_development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT half_runtime NAMELINK_COMPONENT half_development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT half_runtime)
install(DIRECTORY half/include/half DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT half_development)
# The licence travels with every install, as the MIT terms ask.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT half_runtime)

# The program belongs to this project's own install, not to a parent's.
option(HALF_INSTALL_ROUNDTRIP "Install the roundtrip program and its manual page (off: the library alone)"
  ${HALF_IS_TOP_LEVEL})
if(HALF_INSTALL_ROUNDTRIP)
  if(BUILD_SHARED_LIBS AND NOT WIN32)
    # Relative, so that the installed program finds its library under any
    # prefix; none where the library goes to a directory that the loader
    # searches anyway (/usr/lib/<multiarch>, say, as distributions install).
    list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" halfLibdirIsSearched)
    if(halfLibdirIsSearched EQUAL -1)
      file(RELATIVE_PATH halfBinToLib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
      if(APPLE)
        set_target_properties(roundtrip PROPERTIES INSTALL_RPATH "@loader_path/${halfBinToLib}")
      else()
        set_target_properties(roundtrip PROPERTIES INSTALL_RPATH "$ORIGIN/${halfBinToLib}")
      endif()
    endif()
  endif()
  install(TARGETS roundtrip RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT half_program)
  configure_file(report/roundtrip.1.in ${CMAKE_CURRENT_BINARY_DIR}/roundtrip.1 @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/roundtrip.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT half_program)
endif()

set(HALF_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/half)
install(EXPORT halfTargets NAMESPACE half:: DESTINATION ${HALF_CONFIG_DIR}
  FILE halfTargets-${HALF_VARIANT}.cmake COMPONENT half_development)
configure_package_config_file(cmake/halfConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/halfConfig.cmake
  INSTALL_DESTINATION ${HALF_CONFIG_DIR})
# While the major version is 0 each minor version is a compatibility line of
# its own: find_package(half 0.3) takes 0.3.x only, not 0.4.0.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(halfCompatibility SameMinorVersion)
else()
  set(halfCompatibility SameMajorVersion)
endif()
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/halfConfigVersion.cmake
  COMPATIBILITY ${halfCompatibility})
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/halfConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/halfConfigVersion.cmake
  DESTINATION ${HALF_CONFIG_DIR} COMPONENT half_development)

# half.pc finds the prefix from its own place, so it stays right under
# `cmake --install --prefix` and when the tree is moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(HALF_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  set(HALF_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  string(REGEX REPLACE "[^/]+" ".." halfPcUp "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(HALF_PC_PREFIX "\${pcfiledir}/${halfPcUp}")
  set(HALF_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(HALF_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(HALF_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/half.pc.in ${CMAKE_CURRENT_BINARY_DIR}/half.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/half.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT half_development)
