# Desktop integration, kept beside the targets it serves: the window icon, the
# install rules and the Debian package.

include(GNUInstallDirs)

# The window icon is compiled into the executable, so a copy run from any
# folder shows it.
target_sources(soramine PRIVATE ${PROJECT_SOURCE_DIR}/resources/soramine.qrc)
set_target_properties(soramine PROPERTIES AUTORCC ON)

install(TARGETS soramine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/soramine.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/soramine.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/resources/soramine.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# cpack -G DEB: the library packages are computed from the executable's
# shared libraries (dpkg-shlibdeps). What it loads at run time without linking
# is named here: the X11 platform plugin and the fonts the window and the
# stamp's text fall back to.
set(CPACK_PACKAGE_NAME soramine)
set(CPACK_PACKAGE_VENDOR "${SORAMINE_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${SORAMINE_COMPANY_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Round date stamp maker")
set(CPACK_PACKAGE_DESCRIPTION
    "Composes a 256 x 256 round date stamp from text items, two rules and a date, and copies it to the clipboard.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic, fonts-ipafont-mincho, fonts-dejavu-core")
include(CPack)
