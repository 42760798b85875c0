# The Debian package (cpack -G DEB in build/): the programs, their manual
# pages, the samples, the report set and the systemd units, installed under
# /usr; the debug symbols split off into cirra-dbgsym. Its maintainer
# scripts and documents are in cmake/deb/.
include(GNUInstallDirs)

# Manual pages, compressed as Debian installs them.
set(CIRRA_MAN_PAGES cirra23 wxsim cirraview cirra-ptymodem)
set(compressed_pages)
foreach(page IN LISTS CIRRA_MAN_PAGES)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/man/${page}.1 > ${gz}
                     DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}.1 VERBATIM)
  list(APPEND compressed_pages ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The samples cirra23 --init copies, with an empty bulletin directory.
install(FILES samples/QVCONFIG.DAT samples/REPORTS.DAT samples/QVREPORT.LST samples/FOSSIL.CFG samples/QVCOLOR.DAT
        DESTINATION ${CMAKE_INSTALL_DATADIR}/cirra/samples)
install(DIRECTORY samples/BULL DESTINATION ${CMAKE_INSTALL_DATADIR}/cirra/samples PATTERN .keep EXCLUDE)

# The units, installed and not enabled (see their comments).
install(FILES examples/wxsim.service examples/cirra23-nightly.service examples/cirra23-nightly.timer
              "examples/cirra23-failed@.service"
        DESTINATION lib/systemd/system)
install(FILES examples/crontab.example DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES cmake/deb/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES cmake/deb/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME cirra)
# The package's version has no Debian revision: a native package, whose
# changelog is changelog.gz.
set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog} COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/cmake/deb/changelog > ${changelog}
                   DEPENDS ${CMAKE_SOURCE_DIR}/cmake/deb/changelog VERBATIM)
add_custom_target(deb_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cirra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Cirra maintainers <cirra@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weather bulletins for a BBS, and a weather service to call")
# One quoted text (separate words would be a list, joined with ";").
set(CPACK_PACKAGE_DESCRIPTION "\
cirra23 dials a weather service through a Hayes modem, captures its
reports and writes bulletin files in the colour codes of the BBS
software. wxsim is a weather service to call: sample reports, or live
National Weather Service text products. cirraview shows a bulletin as
callers see it, and cirra-ptymodem puts a modem behind a network serial
server for trying RFC 2217 without one.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/cirra")
# The shared libraries' dependencies come from dpkg-shlibdeps, run by
# cmake/deb/depends.cmake so that each package is named once: wxsim keeps
# its requests to http and https with an option of libcurl 7.85, a bound
# the symbols alone do not give.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_CIRRA_BINARIES ${CMAKE_BINARY_DIR}/cirra23 ${CMAKE_BINARY_DIR}/wxsim ${CMAKE_BINARY_DIR}/cirraview
                         ${CMAKE_BINARY_DIR}/cirra-ptymodem)
set(CPACK_CIRRA_MIN_VERSIONS "libcurl4=7.85")
set(CPACK_CIRRA_MORE_DEPENDS "adduser")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/deb/depends.cmake)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ansilove, ser2net")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/deb/postinst ${CMAKE_SOURCE_DIR}/cmake/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripped programs; their debug symbols go to cirra-dbgsym (a .ddeb).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
include(CPack)
