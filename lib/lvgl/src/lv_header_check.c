/* The public headers are C as well as C++ (generated font files are C). */
#include "lvgl.h"
