# The version, from the project's, for the code and the metainfo.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${PROJECT_BINARY_DIR}/generated/app/Version.h)
configure_file(${PROJECT_SOURCE_DIR}/resources/io.quillet.Sumbrook.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/generated/io.quillet.Sumbrook.metainfo.xml @ONLY)

# The main window, as a library the program and the window tests share.
add_library(sumbrook_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Unit1.cpp ${CMAKE_CURRENT_LIST_DIR}/Unit1.h
  ${CMAKE_CURRENT_LIST_DIR}/WindowPlacement.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowPlacement.h)
target_include_directories(sumbrook_window PUBLIC ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(sumbrook_window PUBLIC sumbrook_settings sumbrook_export sumbrook_widgets
  sumbrook_lists sumbrook_guard sumbrook_update Qt6::Widgets)
sumbrook_strict(sumbrook_window)

set(resources ${PROJECT_SOURCE_DIR}/resources)
add_executable(sumbrook ${CMAKE_CURRENT_LIST_DIR}/sumbrook.cpp ${resources}/sumbrook.qrc)
set_target_properties(sumbrook PROPERTIES AUTORCC ON RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
target_link_libraries(sumbrook PRIVATE sumbrook_window)
sumbrook_strict(sumbrook)

include(GNUInstallDirs)
install(TARGETS sumbrook RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${resources}/sumbrook.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/generated/io.quillet.Sumbrook.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${resources}/sumbrook.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
