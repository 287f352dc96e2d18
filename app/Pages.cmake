# What the window and the headless page share: the words, markers and colours results are shown
# in, the dialogs asked before runs and exports; and the headless page itself, for the tests and
# the benchmark tool.
add_library(sumbrook_pages STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PageFlows.cpp ${CMAKE_CURRENT_LIST_DIR}/PageFlows.h
  ${CMAKE_CURRENT_LIST_DIR}/HeadlessPage.cpp ${CMAKE_CURRENT_LIST_DIR}/HeadlessPage.h
  ${CMAKE_CURRENT_LIST_DIR}/RunTexts.cpp ${CMAKE_CURRENT_LIST_DIR}/RunTexts.h)
target_link_libraries(sumbrook_pages PUBLIC sumbrook_lists sumbrook_export sumbrook_platform
  Qt6::Core)
sumbrook_strict(sumbrook_pages)
