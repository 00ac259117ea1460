# Installation into the usual places (GNUInstallDirs, under CMAKE_INSTALL_PREFIX) and the Debian
# package built from it with CPack. The executable, the man page, and the copyright file and
# changelog that Debian wants beside every package are installed.
include(GNUInstallDirs)

install(TARGETS varnelodium RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man page goes in gzipped (and without a time stamp, so that rebuilds are identical), as
# Debian policy wants; man reads it either way.
set(VARNELODIUM_MAN_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/doc/varnelodium.1)
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  set(VARNELODIUM_MAN_PAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/varnelodium.1.gz)
  add_custom_command(
    OUTPUT ${VARNELODIUM_MAN_PAGE_GZ}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${VARNELODIUM_MAN_PAGE} > ${VARNELODIUM_MAN_PAGE_GZ}
    DEPENDS ${VARNELODIUM_MAN_PAGE}
    COMMENT "Compressing the man page")
  add_custom_target(man_page ALL DEPENDS ${VARNELODIUM_MAN_PAGE_GZ})
  install(FILES ${VARNELODIUM_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${VARNELODIUM_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The package's revision: its version is PROJECT_VERSION-REVISION, which must be the newest entry
# of debian/changelog.
set(VARNELODIUM_DEB_REVISION 1)
set(VARNELODIUM_DEB_VERSION ${PROJECT_VERSION}-${VARNELODIUM_DEB_REVISION})
set(VARNELODIUM_CHANGELOG ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog)
file(STRINGS ${VARNELODIUM_CHANGELOG} VARNELODIUM_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT VARNELODIUM_CHANGELOG_TOP MATCHES "^varnelodium \\(${VARNELODIUM_DEB_VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog has no entry for ${VARNELODIUM_DEB_VERSION} at its top "
    "(it starts: ${VARNELODIUM_CHANGELOG_TOP})")
endif()

# /usr/share/doc/varnelodium: the copyright file in Debian's machine-readable format, and the
# changelog gzipped without a time stamp, like the man page.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(GZIP_PROGRAM)
  set(VARNELODIUM_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
  add_custom_command(
    OUTPUT ${VARNELODIUM_CHANGELOG_GZ}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${VARNELODIUM_CHANGELOG} > ${VARNELODIUM_CHANGELOG_GZ}
    DEPENDS ${VARNELODIUM_CHANGELOG}
    COMMENT "Compressing the changelog")
  add_custom_target(changelog ALL DEPENDS ${VARNELODIUM_CHANGELOG_GZ})
  install(FILES ${VARNELODIUM_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${VARNELODIUM_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR}
    RENAME changelog.Debian)
endif()

# lintian's checks that do not apply to a package the project builds itself, each with its reason.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME varnelodium)

set(VARNELODIUM_MAINTAINER "Varnelodium developers <varnelodium@users.noreply.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnelodium)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VARNELODIUM_DEB_REVISION})
set(CPACK_PACKAGE_CONTACT ${VARNELODIUM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen MIDI monitor for MPU-401 interfaces")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Varnelodium decodes every byte that arrives at the MIDI input of an MPU-401\n"
  "interface into a labelled line on an 80x25 terminal screen, and can echo the\n"
  "lines to a printer and append them to a log file. Without an MPU-401 a built-in\n"
  "emulation of the interface is fed from ALSA raw MIDI devices, the ALSA\n"
  "sequencer, serial ports, pipes, Standard MIDI Files or a built-in demo.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VARNELODIUM_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies (libncursesw6, libasound2, the C and C++ libraries) come from
# dpkg-shlibdeps, with the versions the binary needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
include(CPack)
