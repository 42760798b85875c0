# The Debian package (cpack -G DEB in build/): cirra23, wxsim, the manual
# pages, the samples, the report set and the service examples, installed
# under /usr. Its shared-library dependencies are found by dpkg-shlibdeps.
include(GNUInstallDirs)

install(FILES examples/wxsim.service examples/cirra23-nightly.service examples/cirra23-nightly.timer
              examples/crontab.example
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cirra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Cirra maintainers <cirra@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weather bulletins for a BBS, and a weather service to call")
set(CPACK_PACKAGE_DESCRIPTION
    "cirra23 dials a weather service through a Hayes modem, captures its reports and writes\n"
    "bulletin files in the colour codes of the BBS software. wxsim is a weather service to call:\n"
    "sample reports, or live National Weather Service text products.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# wxsim keeps its requests to http and https with an option of libcurl 7.85.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ansilove")
include(CPack)
