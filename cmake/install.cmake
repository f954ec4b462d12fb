# SPDX-License-Identifier: MIT
# Installs the header, the library, a CMake package (lumiqar::lumiqar) and a
# pkg-config file, in two components: Runtime (the shared library and its
# soname link, or the DLL) and Development (the rest).
include(CMakePackageConfigHelpers)

# The shared object calls nothing of the C library, so --as-needed would
# leave it out and the object would name no library it needs: ldd calls it
# "statically linked", lintian flags it (shared-library-lacks-prerequisites)
# and dpkg-shlibdeps finds no dependency. It names the C library it runs with,
# as every system library does, and its packages depend on libc6.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_options(lumiqar PRIVATE LINKER:--push-state,--no-as-needed,-lc,--pop-state)
endif()

install(TARGETS lumiqar EXPORT lumiqarTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/lumiqar.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT Development)

set(LUMIQAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/lumiqar)
install(EXPORT lumiqarTargets NAMESPACE lumiqar:: DESTINATION ${LUMIQAR_CMAKE_DIR}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/lumiqarConfig.cmake.in
  ${PROJECT_BINARY_DIR}/lumiqarConfig.cmake INSTALL_DESTINATION ${LUMIQAR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/lumiqarConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lumiqarConfig.cmake ${PROJECT_BINARY_DIR}/lumiqarConfigVersion.cmake
  DESTINATION ${LUMIQAR_CMAKE_DIR} COMPONENT Development)

option(LUMIQAR_DEBIAN_PACKAGES "Make Debian packages with cpack (Linux, prefix /usr; preset deb)" OFF)

# The .pc file finds its prefix from where it lies, so the tree can be moved
# or installed with --prefix. The Debian packages' file names /usr itself, as
# a system's files do: pkg-config then leaves the system directories out of
# its flags, and PKG_CONFIG_SYSROOT_DIR works on it.
if(LUMIQAR_DEBIAN_PACKAGES)
  set(LUMIQAR_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(LUMIQAR_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/lumiqar.pc.in ${PROJECT_BINARY_DIR}/lumiqar.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lumiqar.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

# The licence, the README and the documents: at the top of the Windows tree,
# as a zip's readers look for them, and in share/doc/lumiqar elsewhere (the
# Debian packages put theirs in each package's own folder: debian.cmake).
if(WIN32)
  set(doc_dir .)
else()
  set(doc_dir ${CMAKE_INSTALL_DOCDIR})
endif()
if(NOT LUMIQAR_DEBIAN_PACKAGES)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${doc_dir}
    COMPONENT Development)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${doc_dir}/docs COMPONENT Development)
endif()

if(WIN32)
  # Two zips, each unpacking into one folder of the same name,
  # lumiqar-<version>-win32 (or -win64):
  #   lumiqar-<version>-win32.zip        bin/lumiqar.dll (stripped), lib/ (import
  #                                      libraries for mingw and MSVC, module-
  #                                      definition file, CMake and pkg-config
  #                                      files), include/, LICENSE, README.md, docs/
  #   lumiqar-<version>-win32-debug.zip  bin/lumiqar.dll.debug, the DLL's debug
  #                                      information, which its debug link names
  # Unpacked in the same place, the debug file lies beside the DLL, where
  # debuggers look for it.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_VENDOR "lumiqar")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Runtime Development Debug)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENT_RUNTIME_GROUP library)
  set(CPACK_COMPONENT_DEVELOPMENT_GROUP library)
  set(CPACK_COMPONENT_DEBUG_GROUP debug)
  set(CPACK_ARCHIVE_LIBRARY_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
  set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-debug)
  include(CPack)
endif()

if(LUMIQAR_DEBIAN_PACKAGES)
  include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
endif()
