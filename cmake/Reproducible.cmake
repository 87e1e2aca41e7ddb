# The same sources give the same binaries wherever they are built: paths of the build machine leave
# the objects (debug information, __FILE__) as paths relative to the source and build trees, so the
# build ids and the package bytes do not depend on the folders. The build tree is named last because
# the compilers try the last map first, and it may lie inside the source tree. Every time stamp of the
# package is SOURCE_DATE_EPOCH (packaging/cpack_project.cmake); __DATE__ and __TIME__ are warned about.
include(CheckCXXCompilerFlag)

check_cxx_compiler_flag(-ffile-prefix-map=/a=. KETRONA_HAS_FILE_PREFIX_MAP)
if(KETRONA_HAS_FILE_PREFIX_MAP)
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()
check_cxx_compiler_flag(-Wdate-time KETRONA_HAS_WDATE_TIME)
if(KETRONA_HAS_WDATE_TIME)
  add_compile_options(-Wdate-time)
endif()
