# What the window and the headless page share: the words, markers and colours results are shown
# in and the dialogs asked before runs; and the headless page itself, for the tests and the
# benchmark tool. Qt Core alone: the benchmark tool links it.
add_library(sumbrook_pages STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PageFlows.cpp ${CMAKE_CURRENT_LIST_DIR}/PageFlows.h
  ${CMAKE_CURRENT_LIST_DIR}/HeadlessPage.cpp ${CMAKE_CURRENT_LIST_DIR}/HeadlessPage.h
  ${CMAKE_CURRENT_LIST_DIR}/RunTexts.cpp ${CMAKE_CURRENT_LIST_DIR}/RunTexts.h)
target_link_libraries(sumbrook_pages PUBLIC sumbrook_lists sumbrook_platform Qt6::Core)
sumbrook_strict(sumbrook_pages)

# "Save Results To File" over the pages' results, which brings the exports.
add_library(sumbrook_results_export STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ResultsExport.cpp ${CMAKE_CURRENT_LIST_DIR}/ResultsExport.h)
target_link_libraries(sumbrook_results_export PUBLIC sumbrook_pages sumbrook_export)
sumbrook_strict(sumbrook_results_export)
