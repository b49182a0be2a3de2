// Memory, log, assertions, areas, colours and the tick of the toolkit.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lv_internal.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora/core/memmgr.h"

/* ---- Memory ---- */
void* lv_malloc(size_t size) {
    // A zero size is requested as one byte, so the heap is never asked for zero bytes.
    return vora_malloc(size ? size : 1);
}
void* lv_malloc_zeroed(size_t size) {
    return lv_malloc(size);
}
void* lv_calloc(size_t num, size_t size) {
    // Relies on the heap handing out zero-filled memory, as lv_malloc_zeroed does.
    return lv_malloc(num * size);
}
void* lv_realloc(void* data_p, size_t new_size) {
    // A zero size is requested as one byte, as in lv_malloc.
    return vora_realloc(data_p, new_size ? new_size : 1);
}
void lv_free(void* data) {
    if(data) vora_free(data);
}
void lv_mem_monitor(lv_mem_monitor_t* mon_p) {
    mon_p->free_biggest_size = memmgr_get_max_free_block(); /* prepares the heap */
    mon_p->total_size = memmgr_get_total_heap();
    mon_p->free_size = memmgr_get_free_heap();
}
void* lv_memcpy(void* dst, const void* src, size_t len) {
    return std::memcpy(dst, src, len);
}
void lv_memset(void* dst, uint8_t v, size_t len) {
    std::memset(dst, v, len);
}
void lv_memzero(void* dst, size_t len) {
    std::memset(dst, 0, len);
}
int lv_memcmp(const void* p1, const void* p2, size_t len) {
    return std::memcmp(p1, p2, len);
}
size_t lv_strlen(const char* str) {
    return std::strlen(str);
}
int lv_strcmp(const char* s1, const char* s2) {
    return std::strcmp(s1, s2);
}
char* lv_strdup(const char* src) {
    // The length includes the terminator, which memcpy copies along with the text.
    size_t len = std::strlen(src) + 1;
    char* copy = (char*)lv_malloc(len);
    std::memcpy(copy, src, len);
    return copy;
}
char* lv_strncpy(char* dst, const char* src, size_t dest_size) {
    // Copies at most dest_size - 1 characters and always terminates the result: "hello" into 4
    // bytes gives "hel". A zero size writes nothing.
    if(dest_size == 0) return dst;
    size_t i = 0;
    for(; i + 1 < dest_size && src[i]; i++) dst[i] = src[i];
    dst[i] = '\0';
    return dst;
}
int lv_snprintf(char* buffer, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Returns the length the full text would need, even when count cut it short.
    int n = std::vsnprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

/* ---- Log ---- */
namespace {
// Null until a print callback is registered, and both log functions print nothing while it is
// null.
lv_log_print_g_cb_t log_print_cb;
}

void lv_log_register_print_cb(lv_log_print_g_cb_t print_cb) {
    log_print_cb = print_cb;
}

void lv_log_add(lv_log_level_t level, const char* file, int line, const char* func, const char* format, ...) {
    // Levels below LV_LOG_LEVEL (warn) and from LV_LOG_LEVEL_NONE upward are dropped, so level
    // always indexes names within 0 to 4, and negative levels return here too.
    if(level < LV_LOG_LEVEL || level >= LV_LOG_LEVEL_NONE || !log_print_cb) return;
    static const char* const names[] = {"Trace", "Info", "Warn", "Error", "User"};
    char message[LV_LOG_BUF_SIZE];
    va_list args;
    va_start(args, format);
    // A longer message is cut to LV_LOG_BUF_SIZE - 1 characters.
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    const char* base = std::strrchr(file, '/');
    // Only the part of the path after the last '/' is printed: "src/misc/lv_x.c" gives "lv_x.c".
    base = base ? base + 1 : file;
    char text[LV_LOG_BUF_SIZE + 96];
    // Produces, for example, "[Warn] f: msg (in lv_x.c line #12)" followed by a newline.
    std::snprintf(text, sizeof(text), "[%s] %s: %s (in %s line #%d)\n", names[level], func, message, base, line);
    log_print_cb(level, text);
}

void lv_log(const char* format, ...) {
    if(!log_print_cb) return;
    char message[LV_LOG_BUF_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // Unlike lv_log_add, this skips the level filter and sends the message at user level, without
    // a prefix or location.
    log_print_cb(LV_LOG_LEVEL_USER, message);
}

void lv_assert_handler(const char* expr, const char* what) {
    vora_log_print_format(VoraLogLevelError, "Gui", "Asserted at expression: %s (%s)", expr, what);
    vora_crash("LVGL Assert");
}

/* ---- Areas ---- */
void lv_area_set(lv_area_t* area_p, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    area_p->x1 = x1;
    area_p->y1 = y1;
    area_p->x2 = x2;
    area_p->y2 = y2;
}
uint32_t lv_area_get_size(const lv_area_t* a) {
    // Coordinates are inclusive, so x1 0 to x2 9 is 10 wide, and a 10 × 10 area gives 100.
    return (uint32_t)lv_area_get_width(a) * (uint32_t)lv_area_get_height(a);
}
void lv_area_set_width(lv_area_t* area_p, int32_t w) {
    // The end is inclusive: width 10 from x1 5 gives x2 14.
    area_p->x2 = area_p->x1 + w - 1;
}
void lv_area_set_height(lv_area_t* area_p, int32_t h) {
    area_p->y2 = area_p->y1 + h - 1;
}
void lv_area_move(lv_area_t* area, int32_t x_ofs, int32_t y_ofs) {
    area->x1 += x_ofs;
    area->x2 += x_ofs;
    area->y1 += y_ofs;
    area->y2 += y_ofs;
}
// Each side moves outward, so the width grows by 2 × w_extra.
void lv_area_increase(lv_area_t* area, int32_t w_extra, int32_t h_extra) {
    area->x1 -= w_extra;
    area->x2 += w_extra;
    area->y1 -= h_extra;
    area->y2 += h_extra;
}
bool lv_area_intersect(lv_area_t* res_p, const lv_area_t* a1_p, const lv_area_t* a2_p) {
    lv_area_t r;
    r.x1 = LV_MAX(a1_p->x1, a2_p->x1);
    r.y1 = LV_MAX(a1_p->y1, a2_p->y1);
    r.x2 = LV_MIN(a1_p->x2, a2_p->x2);
    r.y2 = LV_MIN(a1_p->y2, a2_p->y2);
    *res_p = r;
    // The result is written even when it is empty, and the return value tells whether the areas
    // overlap.
    return r.x1 <= r.x2 && r.y1 <= r.y2;
}
void lv_area_join(lv_area_t* res_p, const lv_area_t* a1_p, const lv_area_t* a2_p) {
    lv_area_t r;
    r.x1 = LV_MIN(a1_p->x1, a2_p->x1);
    r.y1 = LV_MIN(a1_p->y1, a2_p->y1);
    r.x2 = LV_MAX(a1_p->x2, a2_p->x2);
    r.y2 = LV_MAX(a1_p->y2, a2_p->y2);
    *res_p = r;
}
bool lv_area_is_on(const lv_area_t* a1_p, const lv_area_t* a2_p) {
    // Bounds are inclusive, so areas that share only an edge pixel count as overlapping.
    return a1_p->x1 <= a2_p->x2 && a1_p->x2 >= a2_p->x1 && a1_p->y1 <= a2_p->y2 && a1_p->y2 >= a2_p->y1;
}
bool lv_area_is_in(const lv_area_t* ain_p, const lv_area_t* aholder_p, int32_t radius) {
    if(ain_p->x1 < aholder_p->x1 || ain_p->y1 < aholder_p->y1 || ain_p->x2 > aholder_p->x2 ||
       ain_p->y2 > aholder_p->y2)
        return false;
    // Square corners need only the bounds check above.
    if(radius == 0) return true;
    // The corners of ain must lie inside the rounded corners of the holder.
    lv_point_t corners[4] = {{ain_p->x1, ain_p->y1}, {ain_p->x2, ain_p->y1}, {ain_p->x1, ain_p->y2}, {ain_p->x2, ain_p->y2}};
    for(const lv_point_t& p : corners) {
        if(!lv_area_is_point_on(aholder_p, &p, radius)) return false;
    }
    return true;
}
bool lv_area_is_point_on(const lv_area_t* a_p, const lv_point_t* p_p, int32_t radius) {
    if(p_p->x < a_p->x1 || p_p->x > a_p->x2 || p_p->y < a_p->y1 || p_p->y > a_p->y2) return false;
    int32_t w = lv_area_get_width(a_p);
    int32_t h = lv_area_get_height(a_p);
    // The radius is capped at half the shorter side. The point is clamped into the inner rectangle
    // r from each edge and must lie within r of that clamped point. In a 0..9 square with radius
    // 3, (0,0) is 3,3 from (3,3), and 18 > 9, so it is outside; (1,3) is 2 away, so it is inside.
    int32_t r = LV_MIN(radius, LV_MIN(w, h) / 2);
    if(r <= 0) return true;
    int32_t cx = p_p->x < a_p->x1 + r ? a_p->x1 + r : (p_p->x > a_p->x2 - r ? a_p->x2 - r : p_p->x);
    int32_t cy = p_p->y < a_p->y1 + r ? a_p->y1 + r : (p_p->y > a_p->y2 - r ? a_p->y2 - r : p_p->y);
    int32_t dx = p_p->x - cx;
    int32_t dy = p_p->y - cy;
    return dx * dx + dy * dy <= r * r;
}

/* ---- Colours ---- */
lv_color_t lv_color_hex3(uint32_t c) {
    // Each 4-bit digit is doubled into a byte, so 0x123 gives 0x11, 0x22, 0x33.
    return lv_color_make((uint8_t)(((c >> 4) & 0xF0) | ((c >> 8) & 0x0F)), (uint8_t)((c & 0xF0) | ((c >> 4) & 0x0F)),
                         (uint8_t)(((c & 0x0F) << 4) | (c & 0x0F)));
}
lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix) {
    lv_color_t r;
    // Per channel, mix 255 returns c1 and mix 0 returns c2.
    r.red = lv_mix_u8(c1.red, c2.red, mix);
    r.green = lv_mix_u8(c1.green, c2.green, mix);
    r.blue = lv_mix_u8(c1.blue, c2.blue, mix);
    return r;
}
uint8_t lv_color_luminance(lv_color_t c) {
    return lv_color_to_l8(c);
}
uint8_t lv_color_format_get_bpp(lv_color_format_t cf) {
    switch(cf) {
        case LV_COLOR_FORMAT_I1:
        case LV_COLOR_FORMAT_A1: return 1;
        case LV_COLOR_FORMAT_I2:
        case LV_COLOR_FORMAT_A2: return 2;
        case LV_COLOR_FORMAT_I4:
        case LV_COLOR_FORMAT_A4: return 4;
        case LV_COLOR_FORMAT_L8:
        case LV_COLOR_FORMAT_A8:
        case LV_COLOR_FORMAT_I8: return 8;
        case LV_COLOR_FORMAT_RGB565:
        case LV_COLOR_FORMAT_RGB565A8: return 16;
        case LV_COLOR_FORMAT_ARGB8565:
        case LV_COLOR_FORMAT_RGB888: return 24;
        case LV_COLOR_FORMAT_ARGB8888:
        case LV_COLOR_FORMAT_XRGB8888: return 32;
        default: return 0;
    }
}
uint8_t lv_color_format_get_size(lv_color_format_t cf) {
    // Rounds bits up to whole bytes: 1 bpp gives 1, 24 gives 3, and an unknown format gives 0.
    return (uint8_t)((lv_color_format_get_bpp(cf) + 7) >> 3);
}
bool lv_color_format_has_alpha(lv_color_format_t cf) {
    switch(cf) {
        case LV_COLOR_FORMAT_A1:
        case LV_COLOR_FORMAT_A2:
        case LV_COLOR_FORMAT_A4:
        case LV_COLOR_FORMAT_A8:
        case LV_COLOR_FORMAT_I1:
        case LV_COLOR_FORMAT_I2:
        case LV_COLOR_FORMAT_I4:
        case LV_COLOR_FORMAT_I8:
        case LV_COLOR_FORMAT_ARGB8565:
        case LV_COLOR_FORMAT_RGB565A8:
        // Indexed formats are counted as having alpha as well.
        case LV_COLOR_FORMAT_ARGB8888: return true;
        default: return false;
    }
}

/* ---- Tick ---- */
namespace {
lv_tick_get_cb_t tick_cb;
lv_delay_cb_t delay_cb;
// Advanced by lv_tick_inc and used when no tick callback is set. It is volatile, so each read in
// lv_delay_ms's loop fetches it again.
volatile uint32_t sys_time;
} // namespace

void lv_tick_set_cb(lv_tick_get_cb_t cb) {
    tick_cb = cb;
}
void lv_delay_set_cb(lv_delay_cb_t cb) {
    delay_cb = cb;
}
void lv_tick_inc(uint32_t tick_period) {
    sys_time = sys_time + tick_period;
}
uint32_t lv_tick_get(void) {
    // A registered callback takes precedence over sys_time.
    return tick_cb ? tick_cb() : sys_time;
}
uint32_t lv_tick_elaps(uint32_t prev_tick) {
    // Unsigned subtraction survives wrap-around: prev 0xFFFFFFF0 and now 0x10 give 0x20.
    return lv_tick_get() - prev_tick;
}
void lv_delay_ms(uint32_t ms) {
    if(delay_cb) {
        delay_cb(ms);
        return;
    }
    uint32_t start = lv_tick_get();
    // Without a delay callback this spins on lv_tick_get. The tick must advance meanwhile, through
    // the tick callback or lv_tick_inc, for the loop to end.
    while(lv_tick_elaps(start) < ms) {
    }
}
