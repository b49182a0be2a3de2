#pragma once
// System start-up after the board is up: banner, services, hooks.
#include "version/version.h"

void tavrine_init(void);
void tavrine_print_version(const char* name, const Version* version);
