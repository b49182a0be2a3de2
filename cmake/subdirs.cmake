# Adds every direct sub-folder that has a CMakeLists.txt, in name order, so
# that a new module folder is picked up without touching its parent.
# Test folders are left out of the cross build.
function(vora_add_module_subdirectories)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(VORA_CROSS AND (child STREQUAL "tests" OR child STREQUAL "fuzz"))
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
