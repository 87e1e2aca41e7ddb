# Packages through CPack: a .deb on Linux, whose library dependencies dpkg-shlibdeps works out from
# the binaries, and on macOS a drag-and-drop disk image holding Ketrona.app. What goes in them is what
# `cmake --install` puts in place (install rules beside the targets). `./dev package` builds the one
# for the host.
set(KETRONA_PACKAGE_MAINTAINER "Ketrona developers <developers@ketrona.invalid>" CACHE STRING
    "Maintainer named in the packages")
set(KETRONA_HOMEPAGE "https://ketrona.invalid" CACHE STRING
    "Home page named in the AppStream metainfo; its screenshots/ folder holds docs/screenshots")
# This version's release: the changelog's first entry, the manual pages and the metainfo carry it.
set(KETRONA_RELEASE_DATE 2026-12-16)

set(CPACK_PACKAGE_NAME ketrona-launcher)
set(CPACK_PACKAGE_VENDOR Ketrona)
set(CPACK_PACKAGE_CONTACT "${KETRONA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ketrona desktop launcher: signs in to the Ketrona panel from the tray")
# Lines of the extended description stay within 80 columns, as Debian's tools want them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "The desktop launcher of the Ketrona ECU tuning panel. It registers a signed\n"
       "one-time login token with the Ketrona panel service and opens the panel in a\n"
       "Chromium app window, then stays in the system tray: it shows the service's\n"
       "notifications, checks the server, downloads its own updates and can start at\n"
       "login. The tray icon needs a StatusNotifierItem host (KDE Plasma, Xfce,\n"
       "waybar, GNOME with the AppIndicator extension) or an XEmbed tray.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
# Directories the install makes have the same mode whatever the umask of whoever builds the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Refuses a package without an update key unless asked for, and dates it by the commit.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake)
set(CPACK_KETRONA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_KETRONA_UPDATE_PUBLIC_KEY "${KETRONA_UPDATE_PUBLIC_KEY}")
set(CPACK_KETRONA_ALLOW_UNSIGNED_UPDATES ${KETRONA_ALLOW_UNSIGNED_UPDATES})

if(APPLE)
  set(CPACK_GENERATOR DragNDrop)
  set(CPACK_PACKAGE_FILE_NAME Ketrona-${PROJECT_VERSION})
  set(CPACK_DMG_VOLUME_NAME Ketrona)
  # The Developer ID signature with the hardened runtime, when the environment names an identity.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/macos_sign.cmake)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # xdg-open shows pages in the default browser and opens downloaded updates, sensible-browser is the
  # last resort; the app window needs a Chromium-based browser, dialogs zenity or kdialog,
  # notifications without a tray notify-send; libproxy reads GNOME's or KDE's proxy settings and runs
  # PAC files only through its plugins.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, sensible-utils")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
      "chromium | google-chrome-stable | microsoft-edge-stable | brave-browser, libnotify-bin, zenity | kdialog, \
libproxy1-plugin-gsettings, libproxy1-plugin-kconfig, libproxy1-plugin-webkit")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KETRONA_HOMEPAGE}")
endif()

include(CPack)

# What a Linux distribution expects beside the programs: the copyright file and the changelog, a
# manual page for each program, and the AppStream metainfo that software centres show.
if(NOT APPLE)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog _changelog_head LIMIT_COUNT 1)
  if(NOT _changelog_head MATCHES "^ketrona-launcher \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog does not begin with version ${PROJECT_VERSION}: ${_changelog_head}")
  endif()

  # Compressed at the most, without a name or time stamp, as Debian's tools want documentation.
  function(ketrona_gzip source compressed)
    execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${compressed} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip ${source} failed")
    endif()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  endfunction()

  set(_packaging ${CMAKE_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${_packaging})
  set(_doc share/doc/${CPACK_PACKAGE_NAME})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${_doc})
  ketrona_gzip(${CMAKE_CURRENT_LIST_DIR}/changelog ${_packaging}/changelog.gz)
  install(FILES ${_packaging}/changelog.gz DESTINATION ${_doc})

  set(KETRONA_MAN_DATE ${KETRONA_RELEASE_DATE})
  foreach(_program ketrona-launcher ketrona-log ketrona-doctor)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/man/${_program}.1.in ${_packaging}/${_program}.1 @ONLY)
    ketrona_gzip(${_packaging}/${_program}.1 ${_packaging}/${_program}.1.gz)
    install(FILES ${_packaging}/${_program}.1.gz DESTINATION share/man/man1)
  endforeach()

  configure_file(${CMAKE_CURRENT_LIST_DIR}/com.ketrona.launcher.metainfo.xml.in
                 ${_packaging}/com.ketrona.launcher.metainfo.xml @ONLY)
  install(FILES ${_packaging}/com.ketrona.launcher.metainfo.xml DESTINATION share/metainfo)
endif()

if(BUILD_TESTING AND NOT APPLE)
  add_test(NAME InstallLayout
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-layout
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_install.cmake)
  # The .deb of this build tree, made once for the two tests after it.
  set(_package "${CMAKE_BINARY_DIR}/package-test/*.deb")
  add_test(NAME PackageOfTheBuildTree
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DCPACK=${CMAKE_CPACK_COMMAND}
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/package-test -P ${CMAKE_CURRENT_LIST_DIR}/build_tree_package.cmake)
  # As Debian's own tools judge it, with each validator that is installed.
  add_test(NAME PackageValidators
           COMMAND ${CMAKE_COMMAND} -DPACKAGE=${_package} -DWORK_DIR=${CMAKE_BINARY_DIR}/package-check
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_package.cmake)
  # Made again from a copy of the sources in another folder, with this tree's settings: the same file.
  add_test(NAME PackageReproducible
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPACKAGE=${_package}
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/package-reproducible -P ${CMAKE_CURRENT_LIST_DIR}/check_reproducible.cmake)
  set_tests_properties(PackageOfTheBuildTree PROPERTIES FIXTURES_SETUP build_tree_package)
  set_tests_properties(PackageValidators PackageReproducible PROPERTIES FIXTURES_REQUIRED build_tree_package)
  set_tests_properties(InstallLayout PackageOfTheBuildTree PackageValidators PackageReproducible PROPERTIES LABELS package)
  set_tests_properties(PackageOfTheBuildTree PackageValidators PROPERTIES TIMEOUT 600)
  set_tests_properties(PackageReproducible PROPERTIES TIMEOUT 1800)
endif()
