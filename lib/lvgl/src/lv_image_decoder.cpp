// Image sources, the decoder chain, the built-in decoder of image
// descriptors, the image cache and the header cache.
#include "lv_internal.h"

// One decoded image in the cache list. ref_cnt counts opens not yet closed, and only entries at 0
// are evicted or dropped; last_use is a stamp from the cache clock for least-recently-used
// eviction, and size the bytes charged against max_size.
struct _lv_cache_entry_t {
    lv_image_cache_data_t data;
    lv_cache_entry_t* next;
    uint32_t ref_cnt;
    uint32_t last_use;
    uint32_t size;
};

// A singly linked list with the newest entry at head; size is the sum of the entries' sizes and
// clock a counter bumped on each add or hit.
struct _lv_cache_t {
    lv_cache_entry_t* head;
    uint32_t max_size;
    uint32_t size;
    uint32_t clock;
};

namespace {

// The decoder is embedded in its node, so a decoder pointer handed out is matched back to its node
// by address in delete and get_next.
struct DecoderNode {
    lv_image_decoder_t decoder;
    DecoderNode* next;
};

// A cached header of a file source, found by path; last_use decides which entry is replaced when
// the array is full.
struct HeaderEntry {
    const void* src; // own copy of a path, or the descriptor pointer
    lv_image_src_t src_type;
    lv_image_header_t header;
    uint32_t last_use;
};

struct ImageState {
    DecoderNode* decoders; // newest first
    lv_cache_t cache;
    HeaderEntry* headers;
    uint32_t header_cnt;
    uint32_t header_max;
    uint32_t header_clock;
};
// All decoder and cache state lives in this one global, reset to zero by
// lv_image_decoder_core_init and lv_image_decoder_core_deinit.
ImageState images;

// Paths match by content, so separate copies of the same string share entries; descriptors match
// only by address, so two descriptors with the same pixels are cached apart.
bool same_src(const void* a, lv_image_src_t ta, const void* b, lv_image_src_t tb) {
    if(ta != tb) return false;
    if(ta == LV_IMAGE_SRC_FILE) return lv_strcmp((const char*)a, (const char*)b) == 0;
    return a == b;
}

void cache_entry_free(lv_cache_entry_t* e) {
    // The entry owns its decoded buffer and its path copy; both are freed with it.
    lv_draw_buf_destroy((lv_draw_buf_t*)e->data.decoded);
    if(e->data.src_type == LV_IMAGE_SRC_FILE) lv_free((void*)e->data.src);
    lv_free(e);
}

void cache_remove(lv_cache_entry_t* e) {
    // Walking with a pointer to the link unlinks the head and inner nodes the same way; an entry
    // not in the list is left alone.
    for(lv_cache_entry_t** p = &images.cache.head; *p; p = &(*p)->next) {
        if(*p == e) {
            *p = e->next;
            images.cache.size -= e->size;
            cache_entry_free(e);
            return;
        }
    }
}

// Evicts unused entries, least recently used first, until need bytes fit.
bool cache_reserve(uint32_t need) {
    // Each pass scans the whole list for the unused entry with the oldest stamp. Example: max_size
    // 1000, size 900, need 300 evicts until size is at most 700. It returns false once every
    // remaining entry is in use, keeping what it already evicted; need 0 only trims to the limit.
    while(images.cache.size + need > images.cache.max_size) {
        lv_cache_entry_t* victim = nullptr;
        for(lv_cache_entry_t* e = images.cache.head; e; e = e->next) {
            if(e->ref_cnt == 0 && (!victim || e->last_use < victim->last_use)) victim = e;
        }
        if(!victim) return false;
        cache_remove(victim);
    }
    return true;
}

lv_cache_entry_t* cache_find(const void* src, lv_image_src_t type) {
    for(lv_cache_entry_t* e = images.cache.head; e; e = e->next) {
        // The first match from the head is the newest entry for that source.
        if(same_src(e->data.src, e->data.src_type, src, type)) return e;
    }
    return nullptr;
}

bool header_find(const void* src, lv_image_src_t type, lv_image_header_t* header) {
    for(uint32_t i = 0; i < images.header_cnt; i++) {
        HeaderEntry& h = images.headers[i];
        if(same_src(h.src, h.src_type, src, type)) {
            // A hit refreshes the stamp so this entry is not the next one replaced.
            h.last_use = ++images.header_clock;
            *header = h.header;
            return true;
        }
    }
    return false;
}

void header_entry_free(HeaderEntry& h) {
    if(h.src_type == LV_IMAGE_SRC_FILE) lv_free((void*)h.src);
}

void header_add(const void* src, lv_image_src_t type, const lv_image_header_t* header) {
    // A header cache with 0 slots is disabled, and its array may then be null.
    if(images.header_max == 0) return;
    uint32_t at = images.header_cnt;
    // When full, the entry with the smallest stamp is replaced and its path copy freed; otherwise
    // the new entry is appended.
    if(images.header_cnt == images.header_max) {
        at = 0;
        for(uint32_t i = 1; i < images.header_cnt; i++) {
            if(images.headers[i].last_use < images.headers[at].last_use) at = i;
        }
        header_entry_free(images.headers[at]);
    } else {
        images.header_cnt++;
    }
    HeaderEntry& h = images.headers[at];
    // Paths are copied so the caller's string may go away; header_entry_free releases the copy.
    h.src = type == LV_IMAGE_SRC_FILE ? lv_strdup((const char*)src) : src;
    h.src_type = type;
    h.header = *header;
    h.last_use = ++images.header_clock;
}

/* The decoder of image descriptors: the pixels are used where they are. */
uint32_t image_data_need(const lv_image_header_t* h) {
    lv_color_format_t cf = (lv_color_format_t)h->cf;
    // A stride of 0 means the minimum stride for the width. Example RGB565A8 with stride 20 and h
    // 4: 80 bytes of colour plus 40 of alpha gives 120; indexed formats add 4 bytes per palette
    // entry.
    uint32_t stride = h->stride ? h->stride : lv_draw_buf_width_to_stride(h->w, cf);
    uint32_t need = stride * h->h + (uint32_t)LV_COLOR_INDEXED_PALETTE_SIZE(cf) * 4U;
    if(cf == LV_COLOR_FORMAT_RGB565A8) need += (stride / 2) * h->h;
    return need;
}

// The formats the descriptor decoder accepts; any other makes var_info reject the source.
bool cf_supported(uint32_t cf) {
    switch(cf) {
        case LV_COLOR_FORMAT_L8:
        case LV_COLOR_FORMAT_I1:
        case LV_COLOR_FORMAT_I2:
        case LV_COLOR_FORMAT_I4:
        case LV_COLOR_FORMAT_I8:
        case LV_COLOR_FORMAT_A1:
        case LV_COLOR_FORMAT_A2:
        case LV_COLOR_FORMAT_A4:
        case LV_COLOR_FORMAT_A8:
        case LV_COLOR_FORMAT_RGB888:
        case LV_COLOR_FORMAT_ARGB8888:
        case LV_COLOR_FORMAT_XRGB8888:
        case LV_COLOR_FORMAT_RGB565:
        case LV_COLOR_FORMAT_ARGB8565:
        case LV_COLOR_FORMAT_RGB565A8: return true;
        default: return false;
    }
}

lv_result_t var_info(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc, lv_image_header_t* header) {
    // Returning invalid for other source types lets find_decoder ask the next decoder.
    if(dsc->src_type != LV_IMAGE_SRC_VARIABLE) return LV_RESULT_INVALID;
    const lv_image_dsc_t* img = (const lv_image_dsc_t*)dsc->src;
    const lv_image_header_t& h = img->header;
    // A missing magic, an unsupported format or an empty size is rejected before the data is
    // looked at.
    if(h.magic != LV_IMAGE_HEADER_MAGIC || !cf_supported(h.cf) || h.w == 0 || h.h == 0) return LV_RESULT_INVALID;
    if(h.flags & LV_IMAGE_FLAGS_COMPRESSED) {
        /* Its data would be read as pixels: there is no decompressor. */
        LV_LOG_WARN("Compressed image descriptors are not supported");
        return LV_RESULT_INVALID;
    }
    uint32_t min_stride = lv_draw_buf_width_to_stride(h.w, (lv_color_format_t)h.cf);
    // A stride smaller than one row needs is rejected; 0 is allowed and replaced by the minimum
    // below.
    if(h.stride != 0 && h.stride < min_stride) return LV_RESULT_INVALID;
    // The data must hold at least the bytes image_data_need counts, so reads by width, height and
    // stride stay within data_size.
    if(img->data == nullptr || img->data_size < image_data_need(&h)) return LV_RESULT_INVALID;
    *header = h;
    if(header->stride == 0) header->stride = min_stride;
    return LV_RESULT_OK;
}

lv_result_t var_open(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc) {
    // Only the buffer header is allocated here, filled from the descriptor by
    // lv_draw_buf_from_image. It is not handed to the cache, so cache_entry stays null and
    // var_close frees the struct through user_data.
    lv_draw_buf_t* buf = (lv_draw_buf_t*)lv_malloc(sizeof(lv_draw_buf_t));
    lv_draw_buf_from_image(buf, (const lv_image_dsc_t*)dsc->src);
    // dsc->header comes from var_info, which replaced a stride of 0 with the minimum.
    buf->header = dsc->header;
    dsc->decoded = buf;
    dsc->user_data = buf;
    if(LV_COLOR_FORMAT_IS_INDEXED(dsc->header.cf)) {
        // The palette is read from the start of the data, 4 bytes per entry.
        dsc->palette = (const lv_color32_t*)buf->data;
        dsc->palette_size = LV_COLOR_INDEXED_PALETTE_SIZE(dsc->header.cf);
    }
    return LV_RESULT_OK;
}

void var_close(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc) {
    lv_free(dsc->user_data);
    dsc->user_data = nullptr;
}

// The first decoder that recognises the source; dsc->header is filled.
lv_image_decoder_t* find_decoder(lv_image_decoder_dsc_t* dsc) {
    // The file is opened once for all decoders; when it can't be opened no decoder is asked and
    // null is returned.
    if(dsc->src_type == LV_IMAGE_SRC_FILE) {
        if(lv_fs_open(&dsc->file, (const char*)dsc->src, LV_FS_MODE_RD) != LV_FS_RES_OK) return nullptr;
    }
    lv_image_decoder_t* found = nullptr;
    for(DecoderNode* n = images.decoders; n; n = n->next) {
        if(!n->decoder.info_cb) continue;
        // A fresh zeroed header for each decoder, so fields a rejecting decoder wrote don't reach
        // the next one.
        lv_image_header_t header{};
        if(n->decoder.info_cb(&n->decoder, dsc, &header) == LV_RESULT_OK) {
            dsc->header = header;
            found = &n->decoder;
            break;
        }
        // Rewinding lets each decoder read the file from its start.
        if(dsc->src_type == LV_IMAGE_SRC_FILE) lv_fs_seek(&dsc->file, 0, LV_FS_SEEK_SET);
    }
    // The file is closed whether or not a decoder was found, so dsc->file is not valid afterwards.
    if(dsc->src_type == LV_IMAGE_SRC_FILE) lv_fs_close(&dsc->file);
    return found;
}

} // namespace

void lv_image_decoder_core_init(void) {
    // All state is reset; the cache byte limit and the number of header slots come from the
    // default settings.
    images = ImageState{};
    images.cache.max_size = LV_CACHE_DEF_SIZE;
    images.header_max = LV_IMAGE_HEADER_CACHE_DEF_CNT;
    images.headers = (HeaderEntry*)lv_malloc(sizeof(HeaderEntry) * LV_IMAGE_HEADER_CACHE_DEF_CNT);
#if defined(LV_USE_BIN_DECODER) && LV_USE_BIN_DECODER
    // The binary decoder is registered first; since lv_image_decoder_create prepends, the VAR
    // decoder made next ends up ahead of it.
    lv_bin_decoder_init();
#endif
    // Descriptors are recognised before any file decoder is asked.
    lv_image_decoder_t* var = lv_image_decoder_create();
    var->name = "VAR";
    lv_image_decoder_set_info_cb(var, var_info);
    lv_image_decoder_set_open_cb(var, var_open);
    lv_image_decoder_set_close_cb(var, var_close);
}

void lv_image_decoder_core_deinit(void) {
    // These drops skip image entries still in use; the header array and every decoder node are
    // freed after them.
    lv_image_cache_drop(nullptr);
    lv_image_header_cache_drop(nullptr);
    lv_free(images.headers);
    while(images.decoders) lv_image_decoder_delete(&images.decoders->decoder);
    images = ImageState{};
}

lv_image_src_t lv_image_src_get_type(const void* src) {
    // The first byte alone decides, checked in this order: 0x20 to 0x7F is a path, 0x80 and above
    // a symbol, the header magic a descriptor; anything else, and null, is unknown.
    if(src == nullptr) return LV_IMAGE_SRC_UNKNOWN;
    uint8_t first = *(const uint8_t*)src;
    if(first >= 0x20 && first <= 0x7F) return LV_IMAGE_SRC_FILE;
    if(first >= 0x80) return LV_IMAGE_SRC_SYMBOL;
    if(first == LV_IMAGE_HEADER_MAGIC) return LV_IMAGE_SRC_VARIABLE;
    return LV_IMAGE_SRC_UNKNOWN;
}

lv_image_decoder_t* lv_image_decoder_create(void) {
    // The new decoder goes to the head, so it is asked before every earlier one; its callbacks are
    // set through the setters below.
    DecoderNode* node = (DecoderNode*)lv_malloc(sizeof(DecoderNode));
    node->next = images.decoders;
    images.decoders = node;
    return &node->decoder;
}

void lv_image_decoder_delete(lv_image_decoder_t* decoder) {
    // A decoder not in the list is ignored; after removal its node is freed, so the pointer must
    // not be used again.
    for(DecoderNode** p = &images.decoders; *p; p = &(*p)->next) {
        if(&(*p)->decoder == decoder) {
            DecoderNode* n = *p;
            *p = n->next;
            lv_free(n);
            return;
        }
    }
}

lv_image_decoder_t* lv_image_decoder_get_next(lv_image_decoder_t* decoder) {
    // The given decoder is found by a linear walk; one not in the list, or the last one, gives
    // null.
    if(!decoder) return images.decoders ? &images.decoders->decoder : nullptr;
    for(DecoderNode* n = images.decoders; n; n = n->next) {
        if(&n->decoder == decoder) return n->next ? &n->next->decoder : nullptr;
    }
    return nullptr;
}

void lv_image_decoder_set_info_cb(lv_image_decoder_t* decoder, lv_image_decoder_info_f_t info_cb) {
    decoder->info_cb = info_cb;
}
void lv_image_decoder_set_open_cb(lv_image_decoder_t* decoder, lv_image_decoder_open_f_t open_cb) {
    decoder->open_cb = open_cb;
}
void lv_image_decoder_set_get_area_cb(lv_image_decoder_t* decoder, lv_image_decoder_get_area_cb_t read_line_cb) {
    decoder->get_area_cb = read_line_cb;
}
void lv_image_decoder_set_close_cb(lv_image_decoder_t* decoder, lv_image_decoder_close_f_t close_cb) {
    decoder->close_cb = close_cb;
}

lv_result_t lv_image_decoder_get_info(const void* src, lv_image_header_t* header) {
    lv_image_src_t type = lv_image_src_get_type(src);
    // Symbols and unknown sources have no decoder.
    if(type == LV_IMAGE_SRC_UNKNOWN || type == LV_IMAGE_SRC_SYMBOL) return LV_RESULT_INVALID;
    // Only file headers are cached, since a descriptor carries its header itself; a hit skips
    // opening the file.
    if(type == LV_IMAGE_SRC_FILE && header_find(src, type, header)) return LV_RESULT_OK;
    lv_image_decoder_dsc_t dsc{};
    dsc.src = src;
    dsc.src_type = type;
    // find_decoder leaves the accepting decoder's header in dsc.header.
    if(!find_decoder(&dsc)) return LV_RESULT_INVALID;
    *header = dsc.header;
    if(type == LV_IMAGE_SRC_FILE) header_add(src, type, header);
    return LV_RESULT_OK;
}

lv_result_t lv_image_decoder_open(lv_image_decoder_dsc_t* dsc, const void* src, const lv_image_decoder_args_t* args) {
    // The descriptor is zeroed first so decoded, cache_entry or decoder from an earlier use can't
    // carry over into this one.
    lv_memzero(dsc, sizeof(*dsc));
    dsc->src = src;
    dsc->src_type = lv_image_src_get_type(src);
    if(args) dsc->args = *args;
    if(dsc->src_type == LV_IMAGE_SRC_UNKNOWN || dsc->src_type == LV_IMAGE_SRC_SYMBOL) return LV_RESULT_INVALID;
    // Unless no_cache is set, a cached image is reused: its use count goes up, open_cb is not
    // called, and the header comes from the decoded buffer. decoder is still set so
    // lv_image_decoder_close runs close_cb and releases the entry.
    if(!dsc->args.no_cache) {
        lv_cache_entry_t* e = cache_find(src, dsc->src_type);
        if(e) {
            e->ref_cnt++;
            e->last_use = ++images.cache.clock;
            dsc->decoder = (lv_image_decoder_t*)e->data.decoder;
            dsc->decoded = e->data.decoded;
            dsc->header = e->data.decoded->header;
            dsc->cache = &images.cache;
            dsc->cache_entry = e;
            return LV_RESULT_OK;
        }
    }
    // On a miss the decoder is chosen again, which for files reopens the file and reads the
    // header.
    lv_image_decoder_t* decoder = find_decoder(dsc);
    if(!decoder || !decoder->open_cb) {
        dsc->decoder = nullptr;
        return LV_RESULT_INVALID;
    }
    dsc->decoder = decoder;
    // The cache is set before open_cb so the decoder can hand its buffer over with
    // lv_image_decoder_add_to_cache.
    dsc->cache = &images.cache;
    lv_result_t res = decoder->open_cb(decoder, dsc);
    // Success without a decoded buffer also counts as failure; clearing dsc->decoder makes a later
    // lv_image_decoder_close do nothing.
    if(res != LV_RESULT_OK || dsc->decoded == nullptr) {
        dsc->decoder = nullptr;
        return LV_RESULT_INVALID;
    }
    return LV_RESULT_OK;
}

lv_result_t lv_image_decoder_get_area(lv_image_decoder_dsc_t* dsc, const lv_area_t* full_area,
                                      lv_area_t* decoded_area) {
    if(!dsc->decoder) return LV_RESULT_INVALID;
    if(dsc->decoder->get_area_cb) return dsc->decoder->get_area_cb(dsc->decoder, dsc, full_area, decoded_area);
    // Whole-image decoders hand out the full area once.
    if(decoded_area->y1 == LV_COORD_MIN) {
        *decoded_area = *full_area;
        return LV_RESULT_OK;
    }
    // A call whose y1 is no longer LV_COORD_MIN means the whole image was already handed out, so
    // the caller stops.
    return LV_RESULT_INVALID;
}

void lv_image_decoder_close(lv_image_decoder_dsc_t* dsc) {
    // After a failed open, or for a second close, decoder is null and nothing is done.
    if(!dsc->decoder) return;
    if(dsc->decoder->close_cb) dsc->decoder->close_cb(dsc->decoder, dsc);
    // Releases this open's hold on the cached entry; the entry stays cached and becomes evictable
    // at 0.
    if(dsc->cache && dsc->cache_entry) lv_cache_release(dsc->cache, dsc->cache_entry, nullptr);
    dsc->decoder = nullptr;
    dsc->cache_entry = nullptr;
}

lv_cache_entry_t* lv_image_decoder_add_to_cache(lv_image_decoder_t* decoder, lv_image_cache_data_t* search_key,
                                                const lv_draw_buf_t* decoded, void* user_data) {
    // The charge includes the buffer header: 20000 data bytes cost 20000 + sizeof(lv_draw_buf_t).
    uint32_t size = decoded->data_size + (uint32_t)sizeof(lv_draw_buf_t);
    if(!(decoded->header.flags & LV_IMAGE_FLAGS_ALLOCATED)) return nullptr; // the cache must own it
    // An image larger than the whole cache, or one that can't fit because the rest is in use, is
    // not cached; null tells the caller it still owns the buffer.
    if(size > images.cache.max_size || !cache_reserve(size)) return nullptr;
    lv_cache_entry_t* old = cache_find(search_key->src, search_key->src_type);
    // An older unused entry for the same source is replaced; one still in use stays alongside, and
    // cache_find then finds the new one first since it goes to the head.
    if(old && old->ref_cnt == 0) cache_remove(old);
    lv_cache_entry_t* e = (lv_cache_entry_t*)lv_malloc(sizeof(lv_cache_entry_t));
    e->data = *search_key;
    e->data.slot = size;
    e->data.decoded = decoded;
    e->data.decoder = decoder;
    e->data.user_data = user_data;
    // The path is copied so the entry does not depend on the caller's string; cache_entry_free
    // frees the copy.
    if(search_key->src_type == LV_IMAGE_SRC_FILE) e->data.src = lv_strdup((const char*)search_key->src);
    // The entry starts with one user, the open that added it, which lv_image_decoder_close
    // releases.
    e->ref_cnt = 1;
    e->size = size;
    e->last_use = ++images.cache.clock;
    e->next = images.cache.head;
    images.cache.head = e;
    images.cache.size += size;
    return e;
}

lv_draw_buf_t* lv_image_decoder_post_process(lv_image_decoder_dsc_t* dsc, lv_draw_buf_t* decoded) {
    LV_UNUSED(dsc);
    // The buffer is returned unchanged and dsc is not used.
    return decoded;
}

bool lv_image_cache_is_enabled(void) {
    // A byte limit of 0 counts as disabled.
    return images.cache.max_size > 0;
}

void lv_image_cache_drop(const void* src) {
    lv_cache_entry_t* e = images.cache.head;
    while(e) {
        // next is read first because cache_remove frees e; matching entries still in use are kept.
        lv_cache_entry_t* next = e->next;
        bool match = src == nullptr || same_src(e->data.src, e->data.src_type, src, lv_image_src_get_type(src));
        if(match && e->ref_cnt == 0) cache_remove(e);
        e = next;
    }
}

void lv_image_cache_resize(uint32_t new_size, bool evict_now) {
    // Without evict_now the cache shrinks lazily: lv_cache_release trims when size exceeds the
    // limit, and each add reserves room first.
    images.cache.max_size = new_size;
    if(evict_now) cache_reserve(0);
}

bool lv_image_header_cache_is_enabled(void) {
    return images.header_max > 0;
}

void lv_image_header_cache_drop(const void* src) {
    uint32_t i = 0;
    // An entry is removed by moving the last one into its place; i is not advanced then, so the
    // moved entry is checked too. Order does not matter, since replacement goes by last_use.
    while(i < images.header_cnt) {
        HeaderEntry& h = images.headers[i];
        if(src == nullptr || same_src(h.src, h.src_type, src, lv_image_src_get_type(src))) {
            header_entry_free(h);
            images.headers[i] = images.headers[--images.header_cnt];
        } else {
            i++;
        }
    }
}

void lv_image_header_cache_resize(uint32_t count, bool evict_now) {
    LV_UNUSED(evict_now);
    // Every header is dropped whatever the new count, and evict_now is ignored; a count of 0
    // leaves no array and disables header caching.
    lv_image_header_cache_drop(nullptr);
    lv_free(images.headers);
    images.header_max = count;
    images.headers = count ? (HeaderEntry*)lv_malloc(sizeof(HeaderEntry) * count) : nullptr;
}

void lv_cache_release(lv_cache_t* cache, lv_cache_entry_t* entry, void* user_data) {
    LV_UNUSED(cache);
    LV_UNUSED(user_data);
    // The count never goes below 0, so an extra release does not wrap it.
    if(entry->ref_cnt > 0) entry->ref_cnt--;
    // Over the limit (after a resize): let go of what is no longer used.
    if(images.cache.size > images.cache.max_size) cache_reserve(0);
}
