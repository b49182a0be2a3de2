// The chip's builds of zlib and cJSON and the tar reader on the processor:
// gzip inflate of a reference archive (and of a damaged copy), cJSON taking
// its memory from the system heap through the C library routing, and a walk
// over the archive's headers. Each decoder also reports its instructions per
// byte.
#include <zlib.h>

#include <cjson/cJSON.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "checks.h"
#include "embedded_vectors.h"
#include "icount.h"
#include "ustar/ustar.h"
#include "vora/core/memmgr.h"

// Not declared by the C library's headers in strict C++.
extern "C" char* strdup(const char* text);

namespace {

// Inflates a gzip member in pieces of 4 KiB, as the resources stage does.
int inflate_gzip(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size, size_t* produced) {
    z_stream stream;
    memset(&stream, 0, sizeof(stream));
    if(inflateInit2(&stream, 31) != Z_OK) return Z_STREAM_ERROR;
    stream.next_in = const_cast<uint8_t*>(in);
    stream.avail_in = (uInt)in_size;
    int result = Z_OK;
    while(result == Z_OK) {
        size_t room = out_size - stream.total_out;
        stream.next_out = out + stream.total_out;
        stream.avail_out = (uInt)(room < 4096 ? room : 4096);
        result = inflate(&stream, Z_NO_FLUSH);
        if(result == Z_BUF_ERROR && stream.avail_out != 0) break; // input ended early
    }
    *produced = stream.total_out;
    inflateEnd(&stream);
    return result;
}

void check_gzip() {
    size_t free_before = memmgr_get_free_heap();
    uint8_t* out = static_cast<uint8_t*>(vora_malloc(chip_vector_resources_tar_size + 64));
    size_t produced = 0;
    uint32_t start = icount_now();
    int result = inflate_gzip(chip_vector_resources_tar_gz, chip_vector_resources_tar_gz_size, out,
                              chip_vector_resources_tar_size + 64, &produced);
    uint64_t instructions = icount_since(start);
    CHIP_EXPECT(result == Z_STREAM_END);
    CHIP_EXPECT(produced == chip_vector_resources_tar_size);
    CHIP_EXPECT(memcmp(out, chip_vector_resources_tar, chip_vector_resources_tar_size) == 0);
    icount_report("gzip inflate (per output byte)", instructions, produced);

    // One flipped bit in the compressed data: zlib refuses the stream (its
    // checksum or its codes no longer agree) instead of handing out wrong
    // bytes as a complete file.
    uint8_t* damaged = static_cast<uint8_t*>(vora_malloc(chip_vector_resources_tar_gz_size));
    memcpy(damaged, chip_vector_resources_tar_gz, chip_vector_resources_tar_gz_size);
    damaged[chip_vector_resources_tar_gz_size / 2] ^= 0x10;
    result = inflate_gzip(damaged, chip_vector_resources_tar_gz_size, out, chip_vector_resources_tar_size + 64,
                          &produced);
    CHIP_EXPECT(result == Z_DATA_ERROR);
    vora_free(damaged);
    vora_free(out);
    // zlib's state came from the system heap and went back to it.
    CHIP_EXPECT(memmgr_get_free_heap() == free_before);
}

void check_cjson_heap() {
    static const char kManifest[] =
        "{\"version\":1,\"target\":21,\"update_name\":\"chip\",\"updater_dfu\":\"fw.dfu\",\"security_flags\":[]}";
    size_t free_before = memmgr_get_free_heap();
    cJSON* root = cJSON_ParseWithLength(kManifest, sizeof(kManifest) - 1);
    CHIP_EXPECT(root != nullptr);
    if(!root) return;
    // The parsed tree lives in the system heap.
    CHIP_EXPECT(memmgr_get_free_heap() < free_before);
    const cJSON* target = cJSON_GetObjectItem(root, "target");
    CHIP_EXPECT(cJSON_IsNumber(target) && target->valuedouble == 21.0);
    const cJSON* name = cJSON_GetObjectItem(root, "update_name");
    CHIP_EXPECT(cJSON_IsString(name) && strcmp(name->valuestring, "chip") == 0);
    cJSON_AddBoolToObject(root, "flag", true);
    char* text = cJSON_Print(root);
    CHIP_EXPECT(text && strstr(text, "\"target\":\t21") && strstr(text, "\"flag\":\ttrue"));
    cJSON_free(text);
    cJSON_Delete(root);
    CHIP_EXPECT(memmgr_get_free_heap() == free_before);
}

// The archive in memory as a seekable source.
struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int32_t memory_read(void* context, void* buffer, size_t size) {
    MemorySource* source = static_cast<MemorySource*>(context);
    size_t left = source->size - source->position;
    size_t n = size < left ? size : left;
    memcpy(buffer, source->data + source->position, n);
    source->position += n;
    return (int32_t)n;
}

int32_t memory_seek(void* context, uint32_t position) {
    MemorySource* source = static_cast<MemorySource*>(context);
    if(position > source->size) return UstarErrorSeek;
    source->position = position;
    return UstarOk;
}

struct Walk {
    uint32_t files;
    uint32_t blob_size;
};

int32_t count_entry(Ustar*, const UstarHeader* header, void* context) {
    Walk* walk = static_cast<Walk*>(context);
    if(header->type == USTAR_TYPE_FILE || header->type == USTAR_TYPE_FILE_OLD) walk->files++;
    if(strcmp(header->name, "resources/bin/blob.bin") == 0) walk->blob_size = header->size;
    return 0;
}

void check_tar_walk() {
    static const UstarSourceOps kOps = {memory_read, memory_seek, nullptr};
    MemorySource source = {chip_vector_resources_tar, chip_vector_resources_tar_size, 0};
    Ustar* tar = ustar_alloc();
    ustar_open(tar, &kOps, &source, UstarModeRead);
    Walk walk = {};
    uint32_t start = icount_now();
    int32_t result = ustar_iterate(tar, count_entry, &walk);
    uint64_t instructions = icount_since(start);
    CHIP_EXPECT(result == UstarOk);
    CHIP_EXPECT(walk.files == 6);
    CHIP_EXPECT(walk.blob_size == 40960);
    icount_report("tar header walk (per archive byte, data skipped)", instructions, chip_vector_resources_tar_size);
    ustar_close(tar);
    ustar_free(tar);
}

// The C library's names reach the core runtime: the formatter's own
// conversions (%b, %p as 8 upper-case digits) work through snprintf, and the
// malloc family takes zero-filled blocks from the system heap.
void check_libc_routing() {
    char text[32];
    CHIP_EXPECT(snprintf(text, sizeof(text), "%b|%p", 5u, reinterpret_cast<void*>(0xBEEF)) == 12);
    CHIP_EXPECT(strcmp(text, "101|0000BEEF") == 0);
    volatile size_t room = 4; // cut on purpose: the result is the full length
    CHIP_EXPECT(snprintf(text, room, "%d", 123456) == 6 && strcmp(text, "123") == 0);
    CHIP_EXPECT(sprintf(text, "%s-%u", "ab", 7u) == 4 && strcmp(text, "ab-7") == 0);

    size_t free_before = memmgr_get_free_heap();
    uint8_t* block = static_cast<uint8_t*>(malloc(100));
    CHIP_EXPECT(memmgr_get_free_heap() == free_before - 112); // 100 + header, rounded to 8
    bool zeroed = true;
    for(int i = 0; i < 100; i++) zeroed = zeroed && block[i] == 0;
    CHIP_EXPECT(zeroed);
    memset(block, 0x33, 100);
    block = static_cast<uint8_t*>(realloc(block, 300));
    CHIP_EXPECT(block[99] == 0x33 && block[100] == 0);
    CHIP_EXPECT(realloc(block, 0) == nullptr);
    char* copy = strdup("routed");
    CHIP_EXPECT(strcmp(copy, "routed") == 0);
    free(copy);
    CHIP_EXPECT(memmgr_get_free_heap() == free_before);
}

} // namespace

const ChipCheck chip_library_checks[] = {
    {"the C library's formatting and allocation reach the core runtime", check_libc_routing},
    {"gzip inflate of the reference archive; a damaged copy is refused", check_gzip},
    {"cJSON parses and prints from the system heap", check_cjson_heap},
    {"tar header walk over the reference archive", check_tar_walk},
};
const uint32_t chip_library_check_count = sizeof(chip_library_checks) / sizeof(chip_library_checks[0]);
