# The desktop's files checked by the desktop's tools, and where the install puts them.
set(desktop_files ${CMAKE_CURRENT_LIST_DIR}/DesktopFiles.sh)
foreach(pair
    "entry;Desktop.EntryPassesDesktopFileValidateAndOpensLists"
    "appstream;Desktop.MetainfoPassesAppstreamcliPedantic"
    "appstream-util;Desktop.MetainfoPassesAppstreamUtil"
    "release;Desktop.MetainfoNewsAndManualPageNameTheProgramsVersion"
    "mime;Desktop.ListsAreOfTheirOwnMimeType"
    "manual;Desktop.ManualPageReadsWithoutWarnings"
    "install;Desktop.InstallPutsEveryFileWhereTheDesktopLooks")
  list(GET pair 0 check)
  list(GET pair 1 name)
  add_test(NAME ${name} COMMAND ${desktop_files} ${check} ${PROJECT_SOURCE_DIR}
    ${PROJECT_BINARY_DIR} $<TARGET_FILE:sumbrook>)
endforeach()
# The icon's sizes are drawn from its SVG.
add_test(NAME Desktop.IconSizesAreWhatTheSvgDraws COMMAND ${PROJECT_SOURCE_DIR}/tools/draw-icons
  --check)
