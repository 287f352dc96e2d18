# The settings store: a library of its own, so that its tests run it without the main window.
add_library(sumbrook_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SettingsStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsStore.h)
target_link_libraries(sumbrook_settings PUBLIC sumbrook_platform Qt6::Core)
sumbrook_strict(sumbrook_settings)
