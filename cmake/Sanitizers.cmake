# Instrumented builds. Flags are added to every target defined after this file is included.
#   -DKETRONA_SANITIZE="address;undefined"  AddressSanitizer + UndefinedBehaviorSanitizer
#   -DKETRONA_SANITIZE=thread               ThreadSanitizer
#   -DKETRONA_FUZZ=ON                       libFuzzer targets (tests/fuzz); clang only
# A finding always ends the program with a failure status, so a test that meets one fails.
set(KETRONA_SANITIZE "" CACHE STRING "Sanitizers for every target: address;undefined, or thread")
option(KETRONA_FUZZ "Build the libFuzzer targets (clang, with address and undefined)" OFF)

set(_sanitizers ${KETRONA_SANITIZE})
foreach(_sanitizer IN LISTS _sanitizers)
  if(NOT _sanitizer MATCHES "^(address|undefined|thread)$")
    message(FATAL_ERROR "KETRONA_SANITIZE: unknown sanitizer '${_sanitizer}' (address, undefined, thread)")
  endif()
endforeach()

if(KETRONA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KETRONA_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  list(APPEND _sanitizers address undefined)
  # Coverage for the fuzzer's guidance, in the code that the fuzz targets run: src/ and tests/fuzz/ add
  # it (it would double the build of the tests, which need none). Only the fuzz targets link its main.
  set(KETRONA_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
endif()
list(REMOVE_DUPLICATES _sanitizers)

if("thread" IN_LIST _sanitizers AND "address" IN_LIST _sanitizers)
  message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
endif()

if(_sanitizers)
  list(JOIN _sanitizers "," _sanitize_flag)
  add_compile_options(-fsanitize=${_sanitize_flag} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_sanitize_flag} -fno-sanitize-recover=all)
  message(STATUS "Sanitizers: ${_sanitize_flag}")
  if("thread" IN_LIST _sanitizers)
    message(STATUS "Run the tests with TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp (./dev test does)")
  endif()
endif()
