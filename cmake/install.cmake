# Installs the header, the library, a CMake package (lumiqar::lumiqar) and a
# pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS lumiqar EXPORT lumiqarTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/lumiqar.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(LUMIQAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/lumiqar)
install(EXPORT lumiqarTargets NAMESPACE lumiqar:: DESTINATION ${LUMIQAR_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/lumiqarConfig.cmake.in
  ${PROJECT_BINARY_DIR}/lumiqarConfig.cmake INSTALL_DESTINATION ${LUMIQAR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/lumiqarConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lumiqarConfig.cmake ${PROJECT_BINARY_DIR}/lumiqarConfigVersion.cmake
  DESTINATION ${LUMIQAR_CMAKE_DIR})

# The .pc file finds its prefix from where it lies, so the tree can be moved
# or installed with --prefix.
file(RELATIVE_PATH LUMIQAR_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" LUMIQAR_PC_TO_PREFIX "${LUMIQAR_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/lumiqar.pc.in ${PROJECT_BINARY_DIR}/lumiqar.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lumiqar.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(WIN32)
  # The zip Windows users get: bin/lumiqar.dll, lib/ (import library,
  # module-definition file, CMake and pkg-config files) and include/.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_VENDOR "lumiqar")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
endif()
