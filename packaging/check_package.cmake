# Judges a .deb as a distribution would: hardening-check on each program it ships (every protection
# of Debian's hardening=+all), lintian (no error and no warning), appstreamcli on the metainfo and
# desktop-file-validate on the desktop entry that it ships. A validator that is not installed is
# skipped with a note; every one that runs prints its output.
#   cmake -DPACKAGE=file.deb -DWORK_DIR=... -P check_package.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
include(${CMAKE_CURRENT_LIST_DIR}/one_package.cmake)
execute_process(COMMAND dpkg-deb -x "${PACKAGE}" "${WORK_DIR}/root" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb cannot unpack ${PACKAGE}")
endif()

set(failed "")
include(${CMAKE_CURRENT_LIST_DIR}/control_flow_marking.cmake)
# Runs a validator when it is installed; its whole output is shown, and a non-zero status fails the test.
function(validate name)
  find_program(program NAMES ${name} NO_CACHE)
  if(NOT program)
    message(STATUS "${name}: not installed, skipped")
    return()
  endif()
  execute_process(COMMAND "${program}" ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(JOIN " " command ${name} ${ARGN})
  message(STATUS "${command} (status ${status}):\n${output}")
  if(NOT status EQUAL 0)
    set(failed "${failed} ${name}" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB programs "${WORK_DIR}/root/usr/bin/*" "${WORK_DIR}/root/usr/libexec/ketrona-launcher/*")
control_flow_check("${programs}" hardening_options failed)
validate(hardening-check ${hardening_options} ${programs})
set(share "${WORK_DIR}/root/usr/share")
validate(lintian --fail-on error,warning --display-info --tag-display-limit 0 "${PACKAGE}")
validate(appstreamcli validate --no-net "${share}/metainfo/com.ketrona.launcher.metainfo.xml")
validate(desktop-file-validate "${share}/applications/com.ketrona.launcher.desktop")
if(failed)
  message(FATAL_ERROR "found problems:${failed}")
endif()
