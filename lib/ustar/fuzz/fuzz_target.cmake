# vora_fuzz_target(name SOURCES ... SEEDS script args... [DEPS ...] [SECONDS n])
#
# A libFuzzer target (clang builds only; the target brings its own address
# sanitizer, beside the sanitizer build's) that compiles the code under test
# itself, so that it is instrumented, with the heap, crash and log functions of fuzz_heap.cpp. Two
# ctest entries with label "fuzz": one makes the seed corpus in
# <binary dir>/seeds with a python script, the other fuzzes for a bounded
# time (default 2 s, so CI stays short; scripts/fuzz.sh runs longer).
# Included by each fuzz folder: find_package results are per folder.

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT VORA_CROSS)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer")
  check_cxx_source_compiles(
    "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
    VORA_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  find_package(Python3 COMPONENTS Interpreter)
endif()

function(vora_fuzz_target name)
  if(NOT VORA_HAVE_LIBFUZZER OR NOT Python3_Interpreter_FOUND)
    return()
  endif()
  cmake_parse_arguments(A "" "SECONDS" "SOURCES;SEEDS;DEPS" ${ARGN})
  if(NOT A_SECONDS)
    set(A_SECONDS 2)
  endif()
  add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/lib/ustar/fuzz/fuzz_heap.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/lib ${PROJECT_SOURCE_DIR}/applications
    $<TARGET_PROPERTY:vora_hal,INTERFACE_INCLUDE_DIRECTORIES> ${PROJECT_SOURCE_DIR}/targets/host/fuzz)
  target_compile_options(${name} PRIVATE ${VORA_WARNINGS} -fsanitize=fuzzer,address)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  if(A_DEPS)
    target_link_libraries(${name} PRIVATE ${A_DEPS})
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_work)
  add_test(NAME ${name}_seeds COMMAND Python3::Interpreter ${A_SEEDS} ${work}/seeds)
  set_tests_properties(${name}_seeds PROPERTIES LABELS fuzz FIXTURES_SETUP ${name}_corpus)
  # -detect_leaks stays on: a leak fails the run like a crash.
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/lib/ustar/fuzz/run_fuzz.sh $<TARGET_FILE:${name}> ${work} ${A_SECONDS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz FIXTURES_REQUIRED ${name}_corpus TIMEOUT 120)
endfunction()
