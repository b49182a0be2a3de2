#pragma once
/* Code that reaches into records (custom classes, drivers) may include this
 * header; with this toolkit every record is already visible from lvgl.h. */
#include "lvgl.h"
