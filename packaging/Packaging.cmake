# Packages through CPack: a .deb on Linux, whose library dependencies dpkg-shlibdeps works out from
# the binaries, and on macOS a drag-and-drop disk image holding Ketrona.app. What goes in them is what
# `cmake --install` puts in place (install rules beside the targets). `./dev package` builds the one
# for the host.
set(KETRONA_PACKAGE_MAINTAINER "Ketrona developers <developers@ketrona.invalid>" CACHE STRING
    "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME ketrona-launcher)
set(CPACK_PACKAGE_VENDOR Ketrona)
set(CPACK_PACKAGE_CONTACT "${KETRONA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ketrona desktop launcher: signs in to the Ketrona panel from the tray")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Registers a signed one-time login token with the Ketrona panel service, opens the panel in a "
       "Chromium app window, shows the service's notifications, downloads its own updates and can start "
       "at login.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(APPLE)
  set(CPACK_GENERATOR DragNDrop)
  set(CPACK_PACKAGE_FILE_NAME Ketrona-${PROJECT_VERSION})
  set(CPACK_DMG_VOLUME_NAME Ketrona)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # xdg-open shows pages in the default browser and opens downloaded updates; the app window needs a
  # Chromium-based browser, dialogs zenity or kdialog, notifications without a tray notify-send.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS xdg-utils)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
      "chromium | google-chrome-stable | microsoft-edge-stable | brave-browser, libnotify-bin, zenity | kdialog")
endif()

include(CPack)

if(BUILD_TESTING AND NOT APPLE)
  add_test(NAME InstallLayout
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-layout
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_install.cmake)
  set_tests_properties(InstallLayout PROPERTIES LABELS package)
endif()
