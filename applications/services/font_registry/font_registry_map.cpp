// The one instance of the hash map's code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wtype-limits"
#define STB_DS_IMPLEMENTATION
#include "font_registry_map.h"
#pragma GCC diagnostic pop
