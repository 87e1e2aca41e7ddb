# Read by cpack before it makes any package of this project.

# An update key, or an explicit word that this package is not a release: without a key the launcher
# hands the installer whatever image the service offers.
if(CPACK_KETRONA_UPDATE_PUBLIC_KEY STREQUAL "" AND NOT CPACK_KETRONA_ALLOW_UNSIGNED_UPDATES)
  message(FATAL_ERROR
          "This build has no update key (KETRONA_UPDATE_PUBLIC_KEY): its launcher would install any image the "
          "service offers, so it is not packaged. A release passes -DKETRONA_UPDATE_PUBLIC_KEY=<44 characters of "
          "Base64> (README: Releases); a package that is no release is asked for with "
          "-DKETRONA_ALLOW_UNSIGNED_UPDATES=ON (or cpack -D CPACK_KETRONA_ALLOW_UNSIGNED_UPDATES=ON).")
endif()

# Every time stamp in the package (archive members, files, directories) is the commit's, as the
# reproducible-builds practice has it; a SOURCE_DATE_EPOCH given from outside wins.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_KETRONA_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE _commit_time OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status ERROR_QUIET)
  if(_status EQUAL 0 AND _commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${_commit_time}")
  else()
    message(WARNING "${CPACK_KETRONA_SOURCE_DIR} is no git checkout and SOURCE_DATE_EPOCH is not set: "
                    "the package carries the time it was made")
  endif()
endif()
