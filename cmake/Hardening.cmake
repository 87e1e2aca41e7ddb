# The hardening Debian's dpkg-buildflags gives with DEB_BUILD_MAINT_OPTIONS=hardening=+all, for every
# build but the instrumented ones (whose runtimes bring their own checks, and _FORTIFY_SOURCE does not
# mix with AddressSanitizer): the strong stack protector, stack clash protection, control-flow
# protection, fortified libc calls where the compiler optimises, and a position-independent executable
# with read-only relocations bound at start. Apple's toolchain has no relro or immediate binding (its
# loader binds through read-only data itself) and makes PIE by default; it gets the rest where the
# compiler knows it.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# KETRONA_HARDENING: what this build gets, for the configure summary.
set(KETRONA_HARDENING "")
if(NOT KETRONA_SANITIZE AND NOT KETRONA_FUZZ)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  check_pie_supported(LANGUAGES CXX)

  # Every compiler the project builds with knows these; the others depend on its version and target.
  set(_hardening_flags -fstack-protector-strong -Wformat -Werror=format-security)
  add_compile_options(${_hardening_flags})
  set(_optional_flags -fstack-clash-protection)
  if(NOT APPLE AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    list(APPEND _optional_flags -fcf-protection)
  elseif(NOT APPLE AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    list(APPEND _optional_flags -mbranch-protection=standard)
  endif()
  foreach(_flag IN LISTS _optional_flags)
    string(MAKE_C_IDENTIFIER "KETRONA_HAS${_flag}" _known)
    check_cxx_compiler_flag(${_flag} ${_known})
    if(${_known})
      add_compile_options(${_flag})
      list(APPEND _hardening_flags ${_flag})
    endif()
  endforeach()
  set(KETRONA_HARDENING ${_hardening_flags})

  # Fortification needs the optimiser; a compiler that fortifies by default (Ubuntu's) would otherwise
  # warn about the second definition.
  set(_optimising "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  add_compile_options("$<${_optimising}:-U_FORTIFY_SOURCE>" "$<${_optimising}:-D_FORTIFY_SOURCE=2>")
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    list(APPEND KETRONA_HARDENING -D_FORTIFY_SOURCE=2)
  else()
    list(APPEND KETRONA_HARDENING "(no _FORTIFY_SOURCE without optimisation)")
  endif()

  if(NOT APPLE)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
    list(APPEND KETRONA_HARDENING "-z relro -z now")
  endif()
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    list(APPEND KETRONA_HARDENING PIE)
  endif()
else()
  set(KETRONA_HARDENING "none (an instrumented build)")
endif()
