# Writes version_info.h with the git data of the source tree. Run at every
# build; the file is only rewritten when its content changes.
execute_process(COMMAND git rev-parse --short=8 HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE hash_result)
execute_process(COMMAND git rev-parse --abbrev-ref HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND git status --porcelain --untracked-files=no WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND git config --get remote.origin.url WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE origin OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND git log -1 --format=%cd --date=format:%d-%m-%Y WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT hash_result EQUAL 0 OR hash STREQUAL "")
  set(hash "unknown")
  set(branch "unknown")
endif()
if(date STREQUAL "")
  string(TIMESTAMP date "%d-%m-%Y")
endif()
if(status STREQUAL "")
  set(dirty 0)
else()
  set(dirty 1)
endif()
set(content "#pragma once
#define VERSION_GIT_HASH \"${hash}\"
#define VERSION_GIT_BRANCH \"${branch}\"
#define VERSION_BUILD_DATE \"${date}\"
#define VERSION_TEXT \"${VERSION_TEXT}\"
#define VERSION_TARGET ${VERSION_TARGET}
#define VERSION_DIRTY ${dirty}
#define VERSION_FIRMWARE_ORIGIN \"${FIRMWARE_ORIGIN}\"
#define VERSION_GIT_ORIGIN \"${origin}\"
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE ${OUTPUT} "${content}")
endif()
