# The version, from the project's, for the code and the metainfo.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${PROJECT_BINARY_DIR}/generated/app/Version.h)
configure_file(${PROJECT_SOURCE_DIR}/resources/io.quillet.Sumbrook.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/generated/io.quillet.Sumbrook.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/docs/sumbrook.1.in ${PROJECT_BINARY_DIR}/generated/sumbrook.1
  @ONLY)

# What a start is asked to do: the command line, the paths it names, the runs for scripts and
# the signals that close the window; Qt Core alone, so its tests need no window.
add_library(sumbrook_start STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp ${CMAKE_CURRENT_LIST_DIR}/CommandLine.h
  ${CMAKE_CURRENT_LIST_DIR}/StartArguments.cpp ${CMAKE_CURRENT_LIST_DIR}/StartArguments.h
  ${CMAKE_CURRENT_LIST_DIR}/ScriptRuns.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptRuns.h
  ${CMAKE_CURRENT_LIST_DIR}/CloseSignals.cpp ${CMAKE_CURRENT_LIST_DIR}/CloseSignals.h)
target_include_directories(sumbrook_start PUBLIC ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(sumbrook_start PUBLIC sumbrook_pages sumbrook_lists sumbrook_platform
  Qt6::Core)
sumbrook_strict(sumbrook_start)

# The main window, as a library the program and the window tests share.
add_library(sumbrook_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Unit1.cpp ${CMAKE_CURRENT_LIST_DIR}/Unit1.h
  ${CMAKE_CURRENT_LIST_DIR}/WindowPlacement.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowPlacement.h)
target_include_directories(sumbrook_window PUBLIC ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(sumbrook_window PUBLIC sumbrook_settings sumbrook_results_export sumbrook_widgets
  sumbrook_lists sumbrook_guard sumbrook_update sumbrook_start Qt6::Widgets)
sumbrook_strict(sumbrook_window)

# The program; update_check is whether it looks for a newer version (the build switch).
set(resources ${PROJECT_SOURCE_DIR}/resources)
function(sumbrook_program target update_check)
  add_executable(${target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sumbrook.cpp
    ${PROJECT_SOURCE_DIR}/resources/sumbrook.qrc)
  set_target_properties(${target} PROPERTIES AUTORCC ON
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  target_compile_definitions(${target} PRIVATE SUMBROOK_UPDATE_CHECK=$<BOOL:${update_check}>)
  target_link_libraries(${target} PRIVATE sumbrook_window)
  sumbrook_strict(${target})
endfunction()
sumbrook_program(sumbrook ${SUMBROOK_UPDATE_CHECK})

# Installed where the desktop looks: the program, its desktop entry and metainfo, the type of
# checksum lists, the icons, the licence and the changes (app/Package.cmake adds the compressed
# manual page and the files of Debian's form).
include(GNUInstallDirs)
install(TARGETS sumbrook RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${resources}/sumbrook.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/generated/io.quillet.Sumbrook.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${resources}/sumbrook-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME sumbrook.xml)
set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${resources}/sumbrook.png DESTINATION ${icons}/64x64/apps)
foreach(size 16 32 48 128 256)
  install(FILES ${resources}/icons/sumbrook-${size}.png DESTINATION ${icons}/${size}x${size}/apps
    RENAME sumbrook.png)
endforeach()
install(FILES ${resources}/icons/sumbrook.svg DESTINATION ${icons}/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sumbrook)
