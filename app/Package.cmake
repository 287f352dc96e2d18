# The Debian package: `cpack -G DEB` in a build folder makes sumbrook_<version>_<arch>.deb of
# everything `cmake --install` installs, under /usr, with the libraries it needs worked out from
# the binary by dpkg-shlibdeps (dpkg-dev).
set(CPACK_PACKAGE_NAME sumbrook)
set(CPACK_PACKAGE_VENDOR Quillet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MD5 checksum creator and verifier")
set(CPACK_PACKAGE_DESCRIPTION "Sumbrook makes MD5 checksum lists of the files you pick and \
verifies them later: every listed file is digested again and reported as unchanged, changed or \
missing. It reads the lists of GNU md5sum and many other tools, and checks and writes lists \
from the command line for scripts.")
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
