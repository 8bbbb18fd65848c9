# The fuzzing build: every library is compiled with libFuzzer's coverage
# hooks and checked by the address and undefined-behaviour sanitizers, so a
# fault anywhere below a target ends its run with a report. Clang only.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZOVUR_FUZZ needs clang (CXX=clang++-14); ${CMAKE_CXX_COMPILER_ID} has no libFuzzer")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
