#pragma once
// Pieces of the ".image" decoder shared by its files and its tests.
#include <cstdint>

#include "lvgl.h"

#define BIN_DECODER_COMPRESSION_HEADER_SIZE 12u

// Whether a header describes an image this decoder can show: a known colour
// format, no compressed body, a stride that holds a row, and a body that the
// file (of file_size bytes) holds. Computed in 64 bits.
bool bin_decoder_header_usable(const lv_image_header_t* header, uint64_t file_size);
// Bytes of the body after the header (the palette included).
uint64_t bin_decoder_body_size(const lv_image_header_t* header);
// Bytes the heap must hand out to decode the image: the decoded rows (ARGB8888
// for indexed images, A8 for alpha images of fewer bits, the body itself for
// the others) and, when the body is read from a file into a buffer first,
// that buffer too. Zero for a built-in image shown in place.
uint64_t bin_decoder_decode_size(const lv_image_header_t* header, bool from_file);
// Palette entries of an indexed format, 0 for the others.
uint32_t bin_decoder_palette_size(uint32_t cf);
// The header as stored in 12 bytes, with the legacy layout (colour format in
// the first byte) recognised. False when the colour format is unknown.
bool bin_decoder_parse_header(const uint8_t raw[12], const char* path, lv_image_header_t* header);

// Indexed rows (h rows of stride bytes) to an ARGB8888 buffer through the palette.
void bin_decoder_indexed_to_argb(const lv_image_header_t* header, const lv_color32_t* palette, const uint8_t* rows,
                                 lv_draw_buf_t* out);
// Alpha rows of 1, 2 or 4 bits to an A8 buffer, widening every value.
void bin_decoder_alpha_to_a8(const lv_image_header_t* header, const uint8_t* rows, lv_draw_buf_t* out);
