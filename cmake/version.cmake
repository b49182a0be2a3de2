# Git data for the version record, taken at configure time and refreshed on
# every build through a small script, so that a rebuild after a commit prints
# the new hash in the banner.
set(VORA_VERSION_TEXT "0.1.0" CACHE STRING "Firmware version text")
set(VORA_HW_TARGET 21 CACHE STRING "Hardware target number of this build")
set(VORA_FIRMWARE_ORIGIN "Updater" CACHE STRING "Firmware origin text")
