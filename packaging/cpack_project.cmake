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

set(EPOCH_SOURCE_DIR "${CPACK_KETRONA_SOURCE_DIR}")
include(${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)
