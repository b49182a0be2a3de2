# Regenerates the built-in images and compares them with the committed file.
execute_process(COMMAND /usr/bin/python3 ${SCRIPT} ${CONVERTER} ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_builtin_images.py failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECTED} RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "${EXPECTED} is out of date: run images/make_builtin_images.py with the image converter")
endif()
