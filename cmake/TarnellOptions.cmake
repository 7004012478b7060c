# Warnings for our own targets only; third-party headers are included as system headers.
function(tarnell_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Sanitizers for every target. With fuzzing, every target also carries libFuzzer's coverage,
# and the fuzz programs themselves link the fuzzer's main.
if(TARNELL_SANITIZE OR TARNELL_FUZZ)
  set(tarnell_sanitizers address,undefined)
  if(TARNELL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      message(FATAL_ERROR "TARNELL_FUZZ needs clang (-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)")
    endif()
    set(tarnell_sanitizers fuzzer-no-link,address,undefined)
  endif()
  add_compile_options(-fsanitize=${tarnell_sanitizers} -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The system linker spends most of a test program's link reading relocations it then discards;
# lld links the same programs in a fifth of the time (an instrumented core test program in 6 s
# instead of 27). Both compilers accept it; without it installed the default linker serves.
find_program(TARNELL_LLD ld.lld)
if(TARNELL_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# What a test program adds is the test itself, not code to fuzz: libFuzzer's coverage belongs to
# the libraries the fuzz programs reach, and only slows the compile and the run of the tests.
function(tarnell_without_fuzz_coverage target)
  if(TARNELL_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# Collect the sources of a folder tree. New files are picked up at the next build.
function(tarnell_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Code the sanitizers are not asked to check (the window, whose tests exercise the instrumented
# core): compiled plainly, and linked with the sanitizer runtime the core needs.
function(tarnell_uninstrumented target)
  if(TARNELL_SANITIZE OR TARNELL_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()
