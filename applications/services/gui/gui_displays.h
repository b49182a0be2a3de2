#pragma once
// What the GUI needs of the two display services: a finished frame goes to
// the panel's service, which copies it (front) or converts and queues it (back).
#include "services/back_display/back_display.h"
#include "services/front_display/front_display.h"
