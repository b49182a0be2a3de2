#pragma once
// The service table and the start-up hook table of this build.
#include <cstddef>
#include <cstdint>

#include "vora/core/thread.h"

typedef enum {
    TavrineInternalApplicationFlagDefault = 0,
    TavrineInternalApplicationFlagInsomniaSafe = 1,
} TavrineInternalApplicationFlag;

typedef struct {
    VoraThreadCallback app;
    const char* name;
    const char* appid;
    size_t stack_size;
    TavrineInternalApplicationFlag flags;
} TavrineInternalApplication;

typedef void (*TavrineInternalOnStartHookCallback)(void);

typedef struct {
    TavrineInternalOnStartHookCallback callback;
    size_t stack_size;
} TavrineInternalOnStartHook;

// Generated per build from the list of services it contains.
extern const TavrineInternalApplication* const TAVRINE_SERVICES;
extern const size_t TAVRINE_SERVICES_COUNT;
extern const TavrineInternalOnStartHook* const TAVRINE_ON_SYSTEM_START;
extern const size_t TAVRINE_ON_SYSTEM_START_COUNT;

// Starts every service in table order, then runs every start-up hook.
void tavrine_init_services(void);
