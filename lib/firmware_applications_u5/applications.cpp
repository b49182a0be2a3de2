/*
 * Starts the build's services, each on its own thread tagged with its app id, then gives every
 * start-up hook a thread of its own that frees itself once stopped; service thread handles are
 * started and not kept.
 */
#include "firmware_applications_u5/applications.h"

#include "vora/core/check.h"
#include "vora/core/log.h"

#define TAG "SvcStartup"

static int32_t hook_runner(void* context) {
    // The context is the hook's entry in the constant table, which outlives the thread.
    const TavrineInternalOnStartHook* hook = (const TavrineInternalOnStartHook*)context;
    hook->callback();
    return 0;
}

static void hook_state_changed(VoraThread* thread, VoraThreadState state, void*) {
    vora_assert(thread);
    // Freeing on stop means nothing has to wait for or release the hook threads.
    if(state == VoraThreadStateStopped) vora_thread_free(thread);
}

void tavrine_init_services(void) {
    VORA_LOG_I(TAG, "Starting %d services", (int)TAVRINE_SERVICES_COUNT);
    for(size_t i = 0; i < TAVRINE_SERVICES_COUNT; i++) {
        const TavrineInternalApplication* service = &TAVRINE_SERVICES[i];
        VORA_LOG_D(TAG, "Starting service %s", service->name);
        VoraThread* thread =
            vora_thread_alloc_service(service->name, (uint32_t)service->stack_size, service->app, nullptr);
        vora_thread_set_appid(thread, service->appid);
        vora_thread_start(thread);
    }

    VORA_LOG_I(TAG, "Running %d startup hooks", (int)TAVRINE_ON_SYSTEM_START_COUNT);
    for(size_t i = 0; i < TAVRINE_ON_SYSTEM_START_COUNT; i++) {
        const TavrineInternalOnStartHook* hook = &TAVRINE_ON_SYSTEM_START[i];
        VoraThread* thread =
            vora_thread_alloc_ex("Hook thread", (uint32_t)hook->stack_size, hook_runner, (void*)hook);
        vora_thread_set_state_callback(thread, hook_state_changed);
        vora_thread_start(thread);
    }
}
