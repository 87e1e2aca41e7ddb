# hardening-check counts control-flow protection only when a program carries the x86 IBT and SHSTK
# marking, which the linker gives a program only when every object linked into it has the marking.
# Debian 12's C library ships its start files (Scrt1.o, crti.o, crtn.o) without it, so no program
# linked there carries it, Debian's own included, whatever it is compiled with. Where the start files
# lack the marking, hardening-check is told to leave that check out and it is done here instead: each
# shipped x86 program must hold the endbr64 landing pads that -fcf-protection puts at the entry of
# every function that may be called indirectly, at least one for every two functions (counted by their
# unwind entries, which stripping keeps). A program compiled without it holds only the two of the
# compiler's own start files. Elsewhere the marking itself is required.

# Sets the variable named `options_var` to hardening-check's options; checks the landing pads of
# `programs` where the marking cannot be had and appends " control-flow" to the variable named
# `failed_var` when one lacks them.
function(control_flow_check programs options_var failed_var)
  find_program(compiler NAMES cc gcc clang NO_CACHE)
  find_program(readelf NAMES readelf NO_CACHE)
  find_program(objdump NAMES objdump NO_CACHE)
  if(NOT compiler OR NOT readelf OR NOT objdump)
    return()
  endif()
  execute_process(COMMAND "${compiler}" -print-file-name=Scrt1.o OUTPUT_VARIABLE start OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND "${readelf}" -n "${start}" OUTPUT_VARIABLE notes ERROR_QUIET)
  if(notes MATCHES "x86 feature: IBT, SHSTK")
    return()
  endif()
  message(STATUS "control-flow protection: the C library's start files (${start}) carry no IBT/SHSTK marking, "
                 "so no program linked here can; hardening-check --nocfprotection, and each program is "
                 "checked for the landing pads of -fcf-protection instead")
  set(${options_var} --nocfprotection PARENT_SCOPE)
  foreach(program IN LISTS programs)
    execute_process(COMMAND "${readelf}" -h "${program}" OUTPUT_VARIABLE header ERROR_QUIET)
    if(NOT header MATCHES "X86-64")
      continue()
    endif()
    execute_process(COMMAND "${objdump}" -d --no-show-raw-insn "${program}" OUTPUT_VARIABLE code ERROR_QUIET)
    string(REGEX MATCHALL "endbr64" pads "${code}")
    list(LENGTH pads pad_count)
    execute_process(COMMAND "${readelf}" --debug-dump=frames "${program}" OUTPUT_VARIABLE frames ERROR_QUIET)
    string(REGEX MATCHALL " FDE " functions "${frames}")
    list(LENGTH functions function_count)
    get_filename_component(name "${program}" NAME)
    message(STATUS "  ${name}: ${pad_count} endbr64 landing pads, ${function_count} functions")
    math(EXPR twice "${pad_count} * 2")
    if(function_count EQUAL 0 OR twice LESS function_count)
      set(${failed_var} "${${failed_var}} control-flow" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()
