# Installation into the usual places (GNUInstallDirs, under CMAKE_INSTALL_PREFIX) and the Debian
# package built from it with CPack. Only the executable and the man page are installed.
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

set(VARNELODIUM_MAINTAINER "Varnelodium maintainers <maintainers@varnelodium.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnelodium)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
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
include(CPack)
