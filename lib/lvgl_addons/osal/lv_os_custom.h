#pragma once
/* The toolkit's OS types over the core runtime: threads, thread flags,
 * critical sections and mutexes. Included by the toolkit's lv_os.h. */
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VoraThread VoraThread;
typedef struct VoraMutex VoraMutex;

typedef struct {
    VoraThread* vora_thread;
    void (*callback)(void*);
    void* user_data;
} lv_thread_t;

typedef struct {
    VoraMutex* vora_mutex;
} lv_mutex_t;

typedef struct {
    void* sync_thread; /* VoraThreadId of the waiting thread, or NULL */
    bool sync_pending; /* a signal came while nobody waited */
} lv_thread_sync_t;

#ifdef __cplusplus
}
#endif
