# Makes the .deb of a build tree in WORK_DIR, as the package tests judge it: even without an update key
# (a package to judge, not to ship), under umask 022 as ./dev package makes its own.
#   cmake -DBUILD_DIR=... -DCPACK=... -DWORK_DIR=... -P build_tree_package.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND sh -c "umask 022 && exec \"$@\"" sh "${CPACK}" -G DEB -B "${WORK_DIR}"
                        --config "${BUILD_DIR}/CPackConfig.cmake" -D CPACK_KETRONA_ALLOW_UNSIGNED_UPDATES=ON
                WORKING_DIRECTORY "${BUILD_DIR}" RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()
set(PACKAGE "${WORK_DIR}/*.deb")
include(${CMAKE_CURRENT_LIST_DIR}/one_package.cmake)
message(STATUS "made ${PACKAGE}")
