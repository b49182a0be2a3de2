#pragma once
#include "vora/core/base.h"
#include "vora/core/event_loop_link.h"

typedef struct VoraEventFlag VoraEventFlag;

VoraEventFlag* vora_event_flag_alloc(void);
// A flag for one request's completion (VoraApiLock): the same as one from
// vora_event_flag_alloc, but taken from a small pool while it lasts, as
// requests come and go all the time. vora_event_flag_free gives either back.
VoraEventFlag* vora_event_flag_alloc_signal(void);
void vora_event_flag_free(VoraEventFlag* flag);
uint32_t vora_event_flag_set(VoraEventFlag* flag, uint32_t flags);
uint32_t vora_event_flag_clear(VoraEventFlag* flag, uint32_t flags);
uint32_t vora_event_flag_get(VoraEventFlag* flag);
uint32_t vora_event_flag_wait(VoraEventFlag* flag, uint32_t flags, uint32_t options, uint32_t timeout);
