# SPDX-License-Identifier: MIT
include(CMakePackageConfigHelpers)

install(TARGETS half EXPORT halfTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY half/include/half DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The licence travels with every install, as the MIT terms ask.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/half)

# The program belongs to this project's own install, not to a parent's.
if(HALF_IS_TOP_LEVEL)
  if(BUILD_SHARED_LIBS AND NOT WIN32)
    # Relative, so the installed program finds its library under any prefix.
    file(RELATIVE_PATH halfBinToLib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    if(APPLE)
      set_target_properties(roundtrip PROPERTIES INSTALL_RPATH "@loader_path/${halfBinToLib}")
    else()
      set_target_properties(roundtrip PROPERTIES INSTALL_RPATH "$ORIGIN/${halfBinToLib}")
    endif()
  endif()
  install(TARGETS roundtrip RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(HALF_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/half)
install(EXPORT halfTargets NAMESPACE half:: DESTINATION ${HALF_CONFIG_DIR})
configure_package_config_file(cmake/halfConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/halfConfig.cmake
  INSTALL_DESTINATION ${HALF_CONFIG_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/halfConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/halfConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/halfConfigVersion.cmake
  DESTINATION ${HALF_CONFIG_DIR})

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
# Users of the static library define HALF_STATIC (on Windows, so that they
# do not import the functions from a DLL).
set(HALF_PC_CFLAGS "-I\${includedir}")
if(NOT BUILD_SHARED_LIBS)
  string(APPEND HALF_PC_CFLAGS " -DHALF_STATIC")
endif()
configure_file(cmake/half.pc.in ${CMAKE_CURRENT_BINARY_DIR}/half.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/half.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
