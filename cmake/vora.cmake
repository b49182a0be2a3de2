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

# A module exports one include folder: the root of the tree it sits in, so
# that each header has one spelling ("kernel/kn.h", "services/gui/gui.h",
# "vora_hal/flash.h"). The graphics toolkit keeps its own ("lvgl.h").
function(vora_include_root out)
  foreach(root lib applications hal/include)
    string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/${root}/" at)
    if(at EQUAL 0)
      set(${out} ${PROJECT_SOURCE_DIR}/${root} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} ${CMAKE_CURRENT_SOURCE_DIR} PARENT_SCOPE)
endfunction()

function(vora_firmware_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PUBLIC_INCLUDE" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${VORA_WARNINGS} $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  if(NOT A_PUBLIC_INCLUDE)
    vora_include_root(A_PUBLIC_INCLUDE)
  endif()
  target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDE})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VORA_FIRMWARE_LIBRARIES ${name})
endfunction()

function(vora_host_library name)
  if(VORA_CROSS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${VORA_WARNINGS})
  # The desktop board's headers are spelled from targets/host ("board/board.h");
  # tools and test helpers export their own folder.
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/targets/host/" at)
  if(at EQUAL 0)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/targets/host)
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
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
  set_property(GLOBAL APPEND PROPERTY VORA_BENCHMARKS ${name})
endfunction()

# On the desktop, the firmware's static data (the .data and .bss of every
# firmware library) sits in one output section of each program, between
# vora_firmware_ram_start and vora_firmware_ram_end, so that the board can
# give every power-on the RAM a reset gives the chip. The linker script only
# adds that section to the default one; it is written once all libraries are
# known (vora_write_firmware_ram_script, at the end of the top level).
set(VORA_FIRMWARE_RAM_SCRIPT ${CMAKE_BINARY_DIR}/firmware_ram.ld)
function(vora_write_firmware_ram_script)
  get_property(libraries GLOBAL PROPERTY VORA_FIRMWARE_LIBRARIES)
  set(data "")
  set(bss "")
  foreach(library ${libraries})
    string(APPEND data "    *lib${library}.a:*(.data .data.rel .data.rel.local .data._Z* .data.rel.local._Z*)\n")
    string(APPEND bss "    *lib${library}.a:*(.bss .bss.* COMMON)\n")
  endforeach()
  # Two output sections side by side, so that the zero-filled part stays
  # without file contents.
  file(WRITE ${CMAKE_BINARY_DIR}/firmware_ram.ld.new
    "/* Generated by cmake/vora.cmake: the firmware's static data in one place. */\n"
    "SECTIONS\n{\n"
    "  .vora_firmware_data : ALIGN(64)\n  {\n    vora_firmware_ram_start = .;\n${data}  }\n"
    "  .vora_firmware_bss :\n  {\n${bss}    vora_firmware_ram_end = .;\n  }\n"
    "}\nINSERT AFTER .data;\n")
  configure_file(${CMAKE_BINARY_DIR}/firmware_ram.ld.new ${VORA_FIRMWARE_RAM_SCRIPT} COPYONLY)
endfunction()
