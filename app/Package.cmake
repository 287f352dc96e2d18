# The Debian package: `cpack -G DEB` in a build folder makes sumbrook_<version>_<arch>.deb of
# everything `cmake --install` installs, under /usr, with the libraries it needs worked out from
# the binary by dpkg-shlibdeps (dpkg-dev).
set(CPACK_PACKAGE_NAME sumbrook)
set(CPACK_PACKAGE_VENDOR Quillet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MD5 checksum creator and verifier")
# Lines of at most 79 columns: Debian's tools show each after a space, in 80.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Sumbrook makes MD5 checksum lists of the files you pick and verifies them"
  "later: every listed file is digested again and reported as unchanged,"
  "changed or missing. It reads the lists of GNU md5sum and many other tools,"
  "and checks and writes lists from the command line for scripts.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${SUMBROOK_MAKER_HOST}/sumbrook/")
set(CPACK_PACKAGE_CONTACT "Quillet <sumbrook@${SUMBROOK_MAKER_HOST}>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
# Only what the program installs: the tests and tools of a developer's build install nothing.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The results view's font; without it a monospaced font of the system stands in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)
include(CPack)

# The files Debian's policy asks of a package, made when the build folder is configured, so an
# install after building the program alone has them: the copyright in the machine-readable form,
# its licence text LICENSE's; NEWS as the changelog of a native package; the manual page
# compressed. gzip -9n leaves the name and time out, so the same sources give the same bytes.
set(package_docs ${PROJECT_BINARY_DIR}/generated/package)
file(MAKE_DIRECTORY ${package_docs})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_SOURCE_DIR}/docs/changelog-from-news)

file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${license}")
if(NOT copyright_line)
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEARS HOLDER\".")
endif()
set(SUMBROOK_COPYRIGHT ${CMAKE_MATCH_1})
# The licence's text as a field's continuation lines: each line after a space, an empty one " .".
string(STRIP "${license}" license)
string(REGEX REPLACE "\n" "\n " license "${license}")
# Twice: empty lines in a row share a line end, which one pass takes once.
string(REGEX REPLACE "\n \n" "\n .\n" license "${license}")
string(REGEX REPLACE "\n \n" "\n .\n" license "${license}")
set(SUMBROOK_LICENSE_TEXT " ${license}")
configure_file(${PROJECT_SOURCE_DIR}/docs/copyright.in ${package_docs}/copyright @ONLY)

execute_process(COMMAND ${PROJECT_SOURCE_DIR}/docs/changelog-from-news ${PROJECT_SOURCE_DIR}/NEWS
    ${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_CONTACT} ${SUMBROOK_RELEASE_DATE}
  COMMAND gzip -9n OUTPUT_FILE ${package_docs}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gzip -9n INPUT_FILE ${PROJECT_BINARY_DIR}/generated/sumbrook.1
  OUTPUT_FILE ${package_docs}/sumbrook.1.gz COMMAND_ERROR_IS_FATAL ANY)

include(GNUInstallDirs)
install(FILES ${package_docs}/copyright ${package_docs}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sumbrook)
install(FILES ${package_docs}/sumbrook.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# What lintian is told to pass over, each tag with its reason (tools/check-lintian).
install(FILES ${PROJECT_SOURCE_DIR}/docs/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME sumbrook)
