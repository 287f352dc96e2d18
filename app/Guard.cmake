# The single-instance guard: a library of its own, so that its test probe runs the real code.
add_library(sumbrook_guard STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CheckPrevious.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CheckPrevious.h)
target_link_libraries(sumbrook_guard PUBLIC sumbrook_platform Qt6::Core Qt6::Network)
sumbrook_strict(sumbrook_guard)
