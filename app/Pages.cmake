# The window's pages without their widgets, the words the runs' results are shown in and the
# headless page: a library the window, the command line, the tests and the benchmark tool share.
add_library(sumbrook_pages STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Page.cpp ${CMAKE_CURRENT_LIST_DIR}/Page.h
  ${CMAKE_CURRENT_LIST_DIR}/HeadlessPage.cpp ${CMAKE_CURRENT_LIST_DIR}/HeadlessPage.h
  ${CMAKE_CURRENT_LIST_DIR}/RunTexts.cpp ${CMAKE_CURRENT_LIST_DIR}/RunTexts.h)
target_link_libraries(sumbrook_pages PUBLIC sumbrook_lists sumbrook_export sumbrook_platform
  Qt6::Core)
sumbrook_strict(sumbrook_pages)
