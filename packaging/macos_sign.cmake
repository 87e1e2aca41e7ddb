# Signs Ketrona.app in cpack's staging folder, before the disk image is made. With the Developer ID
# named in the environment (KETRONA_CODESIGN_IDENTITY, e.g. "Developer ID Application: NAME (TEAM)";
# the macOS workflow sets it from the certificate it imports): the hardened runtime and a secure time
# stamp, as notarisation requires; no entitlements, since the launcher needs none of the exceptions.
# Without one, ad hoc: Qt's deployment and the strip rewrite the binaries and leave their signatures
# invalid, and Apple Silicon kills such a program at launch, so a test image is still signed, by no
# one, and runs where it is built (Gatekeeper refuses it on other Macs). Apple's order either way:
# the nested code first (the frameworks, libraries and plug-ins that Qt's deployment copied in), then
# the bundle, then the whole checked strictly.
set(identity "$ENV{KETRONA_CODESIGN_IDENTITY}")
if(identity STREQUAL "")
  message(STATUS "Ketrona.app is signed ad hoc (KETRONA_CODESIGN_IDENTITY is not set): "
                 "Gatekeeper refuses this disk image on other Macs")
  set(identity "-")
  set(options "")
else()
  set(options --timestamp --options runtime)
endif()

file(GLOB_RECURSE apps LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.app")
list(FILTER apps INCLUDE REGEX "/Ketrona\\.app$")
if(NOT apps)
  message(FATAL_ERROR "no Ketrona.app under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
list(GET apps 0 app)

function(sign path)
  execute_process(COMMAND codesign --force ${options} --sign "${identity}" "${path}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "codesign ${path} failed:\n${output}")
  endif()
endfunction()

file(GLOB_RECURSE libraries LIST_DIRECTORIES false "${app}/Contents/Frameworks/*.dylib" "${app}/Contents/PlugIns/*.dylib")
file(GLOB frameworks LIST_DIRECTORIES true "${app}/Contents/Frameworks/*.framework")
# Programs beside the main executable (ketrona-doctor) are nested code too.
file(GLOB helpers LIST_DIRECTORIES false "${app}/Contents/MacOS/*")
list(FILTER helpers EXCLUDE REGEX "/Ketrona$")
foreach(code IN LISTS libraries frameworks helpers)
  sign("${code}")
endforeach()
sign("${app}")
execute_process(COMMAND codesign --verify --strict --deep --verbose=2 "${app}" RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the signature of ${app} does not hold:\n${output}")
endif()
message(STATUS "Ketrona.app signed as \"${identity}\":\n${output}")
