#pragma once
/* Memory, strings and logging of the toolkit. Every toolkit allocation comes
 * from the system heap (zero-filled, never null). */
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void* lv_malloc(size_t size);
/* Same as lv_malloc: the system heap always hands out zero-filled memory. */
void* lv_malloc_zeroed(size_t size);
void* lv_calloc(size_t num, size_t size);
void* lv_realloc(void* data_p, size_t new_size);
void lv_free(void* data);

/* What the system heap holds now. lv_malloc never returns null (exhaustion
 * stops the system), so a large allocation is checked against
 * free_biggest_size first. */
typedef struct {
    size_t total_size;
    size_t free_size;
    size_t free_biggest_size; /* the largest request one allocation can serve */
} lv_mem_monitor_t;
void lv_mem_monitor(lv_mem_monitor_t* mon_p);
void* lv_memcpy(void* dst, const void* src, size_t len);
void lv_memset(void* dst, uint8_t v, size_t len);
void lv_memzero(void* dst, size_t len);
int lv_memcmp(const void* p1, const void* p2, size_t len);
size_t lv_strlen(const char* str);
int lv_strcmp(const char* s1, const char* s2);
char* lv_strdup(const char* src);
char* lv_strncpy(char* dst, const char* src, size_t dest_size);
int lv_snprintf(char* buffer, size_t count, const char* format, ...) __attribute__((format(printf, 3, 4)));

/* ---- Log ---- */
typedef int8_t lv_log_level_t;
#define LV_LOG_LEVEL_TRACE 0
#define LV_LOG_LEVEL_INFO 1
#define LV_LOG_LEVEL_WARN 2
#define LV_LOG_LEVEL_ERROR 3
#define LV_LOG_LEVEL_USER 4
#define LV_LOG_LEVEL_NONE 5

/* The print callback gets the level and the finished text, which ends with a
 * newline. */
typedef void (*lv_log_print_g_cb_t)(lv_log_level_t level, const char* buf);
void lv_log_register_print_cb(lv_log_print_g_cb_t print_cb);
void lv_log_add(lv_log_level_t level, const char* file, int line, const char* func, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void lv_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define LV_LOG_TRACE(...) lv_log_add(LV_LOG_LEVEL_TRACE, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG_INFO(...) lv_log_add(LV_LOG_LEVEL_INFO, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG_WARN(...) lv_log_add(LV_LOG_LEVEL_WARN, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG_ERROR(...) lv_log_add(LV_LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG_USER(...) lv_log_add(LV_LOG_LEVEL_USER, __FILE__, __LINE__, __func__, __VA_ARGS__)

/* ---- Assertions ----
 * A failed toolkit assertion logs "Asserted at expression: <expr> (<what>)" at
 * error level and stops the system with "LVGL Assert". */
void lv_assert_handler(const char* expr, const char* what);
#define LV_ASSERT(expr)                                          \
    do {                                                         \
        if(!(expr)) lv_assert_handler(#expr, "");                \
    } while(0)
#define LV_ASSERT_MSG(expr, msg)                                 \
    do {                                                         \
        if(!(expr)) lv_assert_handler(#expr, msg);               \
    } while(0)
#define LV_ASSERT_NULL(p) LV_ASSERT_MSG((p) != NULL, "NULL pointer")
#define LV_ASSERT_MALLOC(p) LV_ASSERT_MSG((p) != NULL, "Out of memory")

#ifdef __cplusplus
}
#endif
