# The files Debian's policy asks of the package and the program's hardening, as Debian's tools
# read them; tools/check-package runs lintian over the whole package.
set(package_files ${CMAKE_CURRENT_LIST_DIR}/PackageFiles.sh)
foreach(pair
    "bindnow;Package.ProgramBindsEverySymbolAtLoad"
    "copyright;Package.CopyrightIsMachineReadableWithLicenseText"
    "changelog;Package.ChangelogIsNewsCompressedReproducibly"
    "manual;Package.ManualPageIsInstalledCompressed")
  list(GET pair 0 check)
  list(GET pair 1 name)
  add_test(NAME ${name} COMMAND ${package_files} ${check} ${PROJECT_SOURCE_DIR}
    ${PROJECT_BINARY_DIR} $<TARGET_FILE:sumbrook>)
endforeach()
