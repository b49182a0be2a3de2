# The firmware code for the Cortex-M33. Every object also gets its stack use
# per function (-fstack-usage, a .su file beside it) for the image's report.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(VORA_ARM_FLAGS "-mcpu=cortex-m33 -mthumb -mfloat-abi=hard -mfpu=fpv5-sp-d16 -ffunction-sections -fdata-sections -fstack-usage")
set(CMAKE_C_FLAGS_INIT "${VORA_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VORA_ARM_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Binary tools the chip image's reports use.
find_program(VORA_ARM_CXXFILT arm-none-eabi-c++filt REQUIRED)
find_program(VORA_ARM_SIZE arm-none-eabi-size REQUIRED)
find_program(VORA_ARM_OBJDUMP arm-none-eabi-objdump REQUIRED)
