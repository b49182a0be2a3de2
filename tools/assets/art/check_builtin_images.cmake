# Makes the built-in images' source afresh and compares it with the committed
# one: cmake -DPYTHON=... -DIMAGE_CONVERT=... -DART_SCRIPT=... -DWORK=... -DCOMMITTED=... -P
execute_process(COMMAND ${PYTHON} ${ART_SCRIPT} ${WORK} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_art.py failed")
endif()
set(ART_DIR ${WORK})
set(OUT ${WORK}/builtin_images.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/builtin_images.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${COMMITTED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what image_convert makes of the artwork now: "
                      "build builtin_images_source and copy ${OUT}")
endif()
