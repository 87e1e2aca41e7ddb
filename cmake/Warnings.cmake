add_library(ketrona_warnings INTERFACE)
# A switch over an enum without a default must name every enumerator: a new OS kind, failure class or
# phase then stops the build at each place that has to decide for it.
target_compile_options(ketrona_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Werror=switch)
