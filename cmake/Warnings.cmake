add_library(ketrona_warnings INTERFACE)
target_compile_options(ketrona_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
