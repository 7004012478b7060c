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

# Collect the sources of a folder tree. New files are picked up at the next build.
function(tarnell_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
