#pragma once
// SSD1320 OLED controller on the back display's SPI bus handle: commands
// with D/C low, RAM data with D/C high. Stateless; the caller owns the
// panel.
#include <cstddef>
#include <cstdint>

#include "vora_hal/spi.h"

// Bytes of one packed frame: 160 x 80 pixels at 4 bits, 80 rows of 80 bytes.
#define SSD1320_FRAME_SIZE 6400U
#define SSD1320_ROWS 80U
#define SSD1320_ROW_SIZE 80U

// Power-up: supply off, the initialisation table, RAM cleared, supply on,
// display on.
void ssd1320_init(void);
// One command transfer (D/C low, bus acquired for it).
void ssd1320_send_command(const VoraHalSpiBusHandle* handle, const uint8_t* command, size_t len);
// Runs an initialisation table: entries of a length byte L and L + 1
// command bytes, 0xFE n for a pause of n ms, 0xFF at the end. A malformed
// table stops the system.
void ssd1320_send_init_sequence(const uint8_t* init_table, size_t table_len);
void ssd1320_set_contrast(uint8_t contrast);
void ssd1320_sleep_mode(bool sleep);
// Writes a packed frame (SSD1320_FRAME_SIZE bytes) into the whole window.
void ssd1320_draw(const uint8_t* buf);
// Writes rows [first_row, first_row + rows) of a packed frame into those
// rows of the panel's RAM.
void ssd1320_draw_rows(const uint8_t* buf, size_t first_row, size_t rows);
// Writes zeros into the whole window.
void ssd1320_clear(void);
