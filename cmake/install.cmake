include(CMakePackageConfigHelpers)

install(TARGETS half EXPORT halfTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS roundtrip RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY half/include/half DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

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
