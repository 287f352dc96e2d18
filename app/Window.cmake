# The main window, as a library the program and the window tests share.
add_library(sumbrook_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Unit1.cpp ${CMAKE_CURRENT_LIST_DIR}/Unit1.h)
target_link_libraries(sumbrook_window PUBLIC sumbrook_widgets sumbrook_lists sumbrook_guard Qt6::Widgets)
sumbrook_strict(sumbrook_window)

add_executable(sumbrook ${CMAKE_CURRENT_LIST_DIR}/sumbrook.cpp)
target_link_libraries(sumbrook PRIVATE sumbrook_window)
set_target_properties(sumbrook PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
sumbrook_strict(sumbrook)
