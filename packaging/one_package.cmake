# PACKAGE names one .deb, or a pattern that matches exactly one (the package tests name the build tree's
# as BUILD/package-test/*.deb, leaving its name to cpack); afterwards it is that file's path.
file(GLOB _packages "${PACKAGE}")
list(LENGTH _packages _count)
if(NOT _count EQUAL 1)
  message(FATAL_ERROR "${PACKAGE} names ${_count} packages, not one")
endif()
set(PACKAGE "${_packages}")
