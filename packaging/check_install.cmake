# Installs a build tree into a scratch prefix and checks that exactly the shipped files land in the
# usual places, and that the desktop entry names the installed program and icon.
# cmake -DBUILD_DIR=... -DPREFIX=... -P check_install.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()

set(expected
    bin/ketrona-doctor
    bin/ketrona-launcher
    bin/ketrona-log
    libexec/ketrona-launcher/ketrona-proxy-lookup
    share/applications/com.ketrona.launcher.desktop
    share/doc/ketrona-launcher/changelog.gz
    share/doc/ketrona-launcher/copyright
    share/icons/hicolor/128x128/apps/com.ketrona.launcher.png
    share/man/man1/ketrona-doctor.1.gz
    share/man/man1/ketrona-launcher.1.gz
    share/man/man1/ketrona-log.1.gz
    share/metainfo/com.ketrona.launcher.metainfo.xml)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

file(STRINGS "${PREFIX}/share/applications/com.ketrona.launcher.desktop" entry)
foreach(line IN ITEMS "[Desktop Entry]" "Type=Application" "Exec=ketrona-launcher" "Icon=com.ketrona.launcher")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "the desktop entry lacks the line ${line}")
  endif()
endforeach()

file(READ "${PREFIX}/share/icons/hicolor/128x128/apps/com.ketrona.launcher.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "the icon is not a PNG file")
endif()
