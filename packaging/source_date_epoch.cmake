# Sets SOURCE_DATE_EPOCH in the environment, for cpack and whatever it runs, unless it is set already:
# the time of the commit that the sources in EPOCH_SOURCE_DIR are checked out at. Every time stamp of
# a package is then the commit's, as the reproducible-builds practice has it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${EPOCH_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE _commit_time OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status ERROR_QUIET)
  if(_status EQUAL 0 AND _commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${_commit_time}")
  else()
    message(WARNING "${EPOCH_SOURCE_DIR} is no git checkout and SOURCE_DATE_EPOCH is not set: "
                    "the package carries the time it was made")
  endif()
endif()
