# SPDX-License-Identifier: MIT
# Debian packages of the Linux build (cpack -G DEB; presets deb):
#   liblumiqar1     the shared library and its soname link  (component Runtime)
#   liblumiqar-dev  the header, the development link, the CMake package and
#                   the pkg-config file                     (component Development)
# Each carries /usr/share/doc/<package>/copyright (machine-readable, the MIT
# licence of LICENSE), LICENSE and changelog.Debian.gz, and its lintian
# overrides; liblumiqar-dev also README.md and docs/.
# The prefix must be /usr: GNUInstallDirs then puts the library in the
# multiarch directory, lib/<triplet>.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message(FATAL_ERROR "LUMIQAR_DEBIAN_PACKAGES is for Linux builds")
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "Debian packages install under /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr "
    "(the deb preset does), not ${CMAKE_INSTALL_PREFIX}")
endif()

# No address of the project's own is published yet: the default is a
# placeholder in a domain that cannot exist. Set the real one here.
set(LUMIQAR_DEBIAN_MAINTAINER "lumiqar maintainers <maintainers@lumiqar.invalid>" CACHE STRING
  "Maintainer field of the Debian packages, and signer of their changelog entry")
set(LUMIQAR_DEBIAN_RELEASE 1 CACHE STRING "Debian revision of the packages (the part after the version's dash)")

set(runtime_package liblumiqar${PROJECT_VERSION_MAJOR})  # named after the soname
set(dev_package liblumiqar-dev)
set(package_version ${PROJECT_VERSION}-${LUMIQAR_DEBIAN_RELEASE})

# The changelog entry of this version, dated by SOURCE_DATE_EPOCH where it is
# set (scripts/release.sh sets it to the commit's time), compressed as Debian
# wants it: gzip -9, without name or time stamp.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(debian_dir ${PROJECT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${debian_dir}/changelog.Debian @ONLY)
find_program(LUMIQAR_GZIP gzip REQUIRED)
execute_process(COMMAND ${LUMIQAR_GZIP} -9 -n -c ${debian_dir}/changelog.Debian
  OUTPUT_FILE ${debian_dir}/changelog.Debian.gz RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not compress ${debian_dir}/changelog.Debian")
endif()

# The copyright file in the machine-readable format, its licence text that of
# LICENSE: everything after the title and the copyright line, each line
# indented by one blank and each empty line written " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(FIND "${license_text}" "Permission is hereby granted" first)
if(first LESS 0)
  message(FATAL_ERROR "${PROJECT_SOURCE_DIR}/LICENSE is not the MIT licence that debian/copyright.in names")
endif()
string(SUBSTRING "${license_text}" ${first} -1 license_text)
string(STRIP "${license_text}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${debian_dir}/copyright @ONLY)

# Each package: copyright, changelog, LICENSE and its lintian overrides;
# liblumiqar-dev also the README and the documents of docs/.
set(components Runtime Development)
set(packages ${runtime_package} ${dev_package})
foreach(component package IN ZIP_LISTS components packages)
  install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package} COMPONENT ${component})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${dev_package}
  COMPONENT Development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${dev_package}/docs
  COMPONENT Development)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LUMIQAR_DEBIAN_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LUMIQAR_DEBIAN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Depends from dpkg-shlibdeps (the C library, nothing else), and a shlibs
# file, so that programs built against the library depend on this version or
# a later one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# The Description fields: CPack puts the project's DESCRIPTION first, as the
# synopsis of both packages, then these.
set(about
  "lumiqar encodes byte blocks into the body of PEM text (the base64 alphabet\n"
  "of RFC 4648, with padding) and decodes it back, strictly: line breaks,\n"
  "blanks and any other character outside the alphabet are refused. Both\n"
  "directions run in constant time, allocate nothing, keep no state and leave\n"
  "nothing of the data behind in the stack or the registers.")
string(CONCAT about ${about})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${about}\n\nThis package holds the shared library.")
# ldconfig runs once, by trigger, after the library is installed or removed.
# CPack writes a postinst and a postrm that call it as well, and cannot be told
# not to: no-maintainer-scripts.cmake takes them out of the packages it has
# made. Without a postrm, `dpkg -r` leaves nothing behind (a package with one
# stays listed, in state rc, until it is purged). The symbols file names the
# version each export first appeared in: both, 1.0.0.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/triggers ${CMAKE_CURRENT_LIST_DIR}/debian/symbols)
find_program(LUMIQAR_DPKG_DEB dpkg-deb REQUIRED)
set(CPACK_LUMIQAR_DPKG_DEB ${LUMIQAR_DPKG_DEB})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/no-maintainer-scripts.cmake)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${dev_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${runtime_package} (= ${package_version})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "${about}\n\nThis package holds the development files: the header, the CMake package\n(lumiqar::lumiqar) and the pkg-config file.")

include(CPack)
