#pragma once
#include "vora/core/base.h"
#include "vora/core/event_loop_link.h"

typedef struct VoraEventFlag VoraEventFlag;

VoraEventFlag* vora_event_flag_alloc(void);
void vora_event_flag_free(VoraEventFlag* flag);
uint32_t vora_event_flag_set(VoraEventFlag* flag, uint32_t flags);
uint32_t vora_event_flag_clear(VoraEventFlag* flag, uint32_t flags);
uint32_t vora_event_flag_get(VoraEventFlag* flag);
uint32_t vora_event_flag_wait(VoraEventFlag* flag, uint32_t flags, uint32_t options, uint32_t timeout);
