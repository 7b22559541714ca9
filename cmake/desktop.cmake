# Desktop integration, kept beside the targets it serves: the window icon and
# the install rules. The Debian package and the files a Debian system expects
# with it are made by packaging.cmake.

include(GNUInstallDirs)

# The window icon is compiled into the executable, so a copy run from any
# folder shows it.
target_sources(soramine PRIVATE ${PROJECT_SOURCE_DIR}/resources/soramine.qrc)
set_target_properties(soramine PROPERTIES AUTORCC ON)

install(TARGETS soramine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET soramine_console)
    install(TARGETS soramine_console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# A Windows DLL is a RUNTIME file, installed beside the program (where a
# Windows build looks for its modules first).
set(modules soramine_window soramine_files soramine_cachedstamp)
if(TARGET soramine_pdfdialog)
    list(APPEND modules soramine_pdfdialog)
endif()
install(TARGETS ${modules} LIBRARY DESTINATION ${SORAMINE_MODULE_DIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/soramine.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/soramine.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/resources/soramine.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
