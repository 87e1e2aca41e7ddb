# How a build is hardened and what it trusts, said at the end of every configure: the service, the CAs beside the system's,
# and the key that update images must be signed with, by its fingerprint: the SHA-256 of the raw
# 32-byte public key in lower-case hex, as `printf %s KEY | base64 -d | sha256sum` gives it.
set(_fingerprint "")
if(KETRONA_UPDATE_PUBLIC_KEY)
  find_program(KETRONA_OPENSSL_PROGRAM openssl)
  set(_key_dir ${CMAKE_BINARY_DIR}/update-key)
  file(WRITE ${_key_dir}/public.b64 "${KETRONA_UPDATE_PUBLIC_KEY}\n")
  execute_process(COMMAND ${KETRONA_OPENSSL_PROGRAM} base64 -d -A -in ${_key_dir}/public.b64 -out ${_key_dir}/public.raw
                  RESULT_VARIABLE _status ERROR_QUIET)
  if(NOT KETRONA_OPENSSL_PROGRAM OR NOT _status EQUAL 0)
    message(FATAL_ERROR "the openssl program is needed to tell the update key's fingerprint")
  endif()
  file(SHA256 ${_key_dir}/public.raw _fingerprint)
endif()
set(KETRONA_UPDATE_KEY_FINGERPRINT "${_fingerprint}" CACHE INTERNAL "SHA-256 of the raw update public key")

list(JOIN KETRONA_HARDENING " " _hardening)
message(STATUS "Hardening: ${_hardening}")
message(STATUS "Service: ${KETRONA_SERVER_URL}")
if(KETRONA_EXTRA_CA_FILE)
  message(STATUS "Extra CA trusted beside the system's: ${KETRONA_EXTRA_CA_FILE}")
else()
  message(STATUS "Extra CA trusted beside the system's: none")
endif()
if(_fingerprint)
  message(STATUS "Update images: checked; release key fingerprint (SHA-256) ${_fingerprint}")
elseif(KETRONA_ALLOW_UNSIGNED_UPDATES)
  message(STATUS "Update images: NOT checked (no KETRONA_UPDATE_PUBLIC_KEY); packaging allowed by "
                 "KETRONA_ALLOW_UNSIGNED_UPDATES")
else()
  message(STATUS "Update images: not checked (no KETRONA_UPDATE_PUBLIC_KEY); cpack refuses to package this build")
endif()
