# Helpers shared by every module folder.
#
#   vora_firmware_library(name SOURCES ... [DEPS ...])
#       Code that runs on the chip. Built without exceptions and RTTI on every
#       target; part of the Cortex-M33 compile check.
#   vora_host_library(name SOURCES ... [DEPS ...])
#       Desktop-only code (the board, its models, tools). Not built for arm.
#   vora_test(name LABEL label SOURCES ... [DEPS ...])
#       A GoogleTest binary; each test case becomes a ctest entry with the label.

set(VORA_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
# GCC 12 reports overlapping copies inside libstdc++'s string concatenation
# ("text" + std::string) once it inlines at -O3, where none can happen (GCC
# bug 105329, fixed in GCC 13). Only that compiler's optimised builds skip
# the check.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VORA_WARNINGS $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()

function(vora_firmware_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PUBLIC_INCLUDE" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${VORA_WARNINGS} $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  if(A_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDE})
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

function(vora_host_library name)
  if(VORA_CROSS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${VORA_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

function(vora_test name)
  if(VORA_CROSS)
    return()
  endif()
  cmake_parse_arguments(A "" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT A_LABEL)
    message(FATAL_ERROR "test ${name} needs a LABEL")
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${VORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  # Discovered when ctest runs (not after every build); value-parameterised
  # cases are named by their suffix only, not by the bytes of their value.
  gtest_discover_tests(${name} PROPERTIES LABELS ${A_LABEL} DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES)
endfunction()

function(vora_bench name)
  if(VORA_CROSS OR NOT VORA_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${VORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/common)
endfunction()
