# Makes the .deb a second time, from a copy of the sources in another folder, later, configured and
# built under another umask, time zone and locale, and checks that it is the same file byte for byte; when it is not,
# diffoscope (when installed) tells where the two differ.
#   cmake -DBUILD_DIR=... -DPACKAGE=file.deb -DWORK_DIR=... -P check_reproducible.cmake
# PACKAGE was made from the build tree BUILD_DIR; the second build takes its settings and makes only the
# shipped programs, without the tests.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
include(${CMAKE_CURRENT_LIST_DIR}/one_package.cmake)

# Runs a command; a failure ends the check with the command's output.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command} failed (${status}):\n${output}")
  endif()
endfunction()

# Configures `source` into `binary` with SETTINGS (cache entries), builds the shipped programs and makes
# the package, each command run UNDER the given prefix; `package` is set to the .deb. cpack gives the
# members of the .deb the modes its umask gives new files, so it runs under 022, as `./dev package` does.
# The copy is made only to be compared, so it is packaged whether or not its build has an update key.
function(make_package source binary package)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "UNDER;SETTINGS")
  run(${arg_UNDER} ${CMAKE_COMMAND} -S "${source}" -B "${binary}" -G Ninja ${arg_SETTINGS} -DBUILD_TESTING=OFF
      -DKETRONA_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON)
  run(${arg_UNDER} ${CMAKE_COMMAND} --build "${binary}" --target ketrona-launcher ketrona-log ketrona-doctor
      ketrona-proxy-lookup)
  run(${arg_UNDER} sh -c "umask 022 && exec \"$@\"" sh ${CMAKE_CPACK_COMMAND} -G DEB -B "${binary}/packages" --config "${binary}/CPackConfig.cmake"
      -D CPACK_KETRONA_ALLOW_UNSIGNED_UPDATES=ON)
  file(GLOB made "${binary}/packages/*.deb")
  set(${package} "${made}" PARENT_SCOPE)
endfunction()

# The settings of the first build: the cache entries that a user sets (the KETRONA_* ones and the
# build type), not what configure found out.
file(STRINGS "${BUILD_DIR}/CMakeCache.txt" entries REGEX "^(KETRONA_[A-Z_]+|CMAKE_BUILD_TYPE):(STRING|BOOL|FILEPATH|PATH)=")
set(settings "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^([A-Z_]+):[A-Z]+=(.*)$" "-D\\1=\\2" setting "${entry}")
  list(APPEND settings "${setting}")
endforeach()
file(STRINGS "${BUILD_DIR}/CMakeCache.txt" source REGEX "^CMAKE_HOME_DIRECTORY:INTERNAL=")
string(REGEX REPLACE "^[^=]*=" "" source "${source}")

# Both packages carry the commit's time; the copy below is no git checkout.
set(EPOCH_SOURCE_DIR "${source}")
include(${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)

# The sources as git sees them (committed or not, ignored files left out), in a folder of another depth.
execute_process(COMMAND git -C "${source}" ls-files --cached --others --exclude-standard
                OUTPUT_VARIABLE files RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${source} is no git checkout: cannot tell its sources from other files")
endif()
string(REPLACE "\n" ";" files "${files}")
set(copy "${WORK_DIR}/elsewhere/sources/ketrona")
foreach(file IN LISTS files)
  if(EXISTS "${source}/${file}" AND NOT IS_DIRECTORY "${source}/${file}")
    get_filename_component(dir "${copy}/${file}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${source}/${file}" "${copy}/${file}")
  endif()
endforeach()

make_package("${copy}" "${WORK_DIR}/elsewhere/build" second SETTINGS ${settings}
             UNDER ${CMAKE_COMMAND} -E env TZ=Etc/GMT-14 LC_ALL=C.UTF-8 LANG=C.UTF-8 sh -c "umask 0002 && exec \"$@\"" sh)

get_filename_component(name "${PACKAGE}" NAME)
get_filename_component(second_name "${second}" NAME)
file(SHA256 "${PACKAGE}" first_sum)
file(SHA256 "${second}" second_sum)
if(name STREQUAL second_name AND first_sum STREQUAL second_sum)
  message(STATUS "reproducible: ${name} made again from a copy of the sources in ${WORK_DIR}/elsewhere is the "
                 "same file, SHA-256 ${first_sum}")
  return()
endif()
find_program(diffoscope NAMES diffoscope NO_CACHE)
if(diffoscope)
  execute_process(COMMAND "${diffoscope}" "${PACKAGE}" "${second}" OUTPUT_VARIABLE account ERROR_VARIABLE account)
else()
  set(account "(diffoscope is not installed: it would tell where they differ)")
endif()
message(FATAL_ERROR "not reproducible: ${PACKAGE} and ${second} differ:\n${account}")
