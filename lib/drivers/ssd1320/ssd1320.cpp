// SSD1320 controller driver.
#include "ssd1320.h"

#include <array>
#include <cstring>

#include "vora/core/check.h"
#include "vora/core/kernel.h"
#include "vora_hal/gpio.h"

namespace {

// Timeout for each SPI transfer.
constexpr uint32_t kTimeoutMs = 100;
// A clear sends 6400 / 32 = 200 transfers of this size.
constexpr size_t kClearChunk = 32;
// A length byte of 0x0F is the largest the buffer takes: 16 command bytes, as used by the 0xBE
// entry in the table.
constexpr size_t kMaxCommand = 16;
// Entries whose length byte is 0xFE or 0xFF are read as markers, never as command lengths.
constexpr uint8_t kTableEnd = 0xFF;
constexpr uint8_t kTablePause = 0xFE;

const VoraHalSpiBusHandle* const bus = &vora_hal_spi_bus_handle_back_display;

// Columns 0 .. 79 (two pixels a byte), rows 0 .. 159.
constexpr std::array<uint8_t, 6> kWindow = {0x21, 0x00, 0x4F, 0x22, 0x00, 0x9F};

// Each entry is a length byte L followed by L + 1 command bytes. The table is sent as it stands by
// ssd1320_init.
constexpr uint8_t display_init_table_ssd1320[] = {
    0x00, 0xAE, // display off
    0x01, 0xD5, 0x22, // clock divide ratio and oscillator frequency
    0x01, 0xA8, 0x4F, // multiplex ratio 80
    0x01, 0xD3, 0x78, // display offset 120
    0x01, 0xA2, 0x00, // start line 0
    0x00, 0xA1, // segment re-map on
    0x00, 0xC0, // COM scan direction normal
    0x01, 0xDA, 0x32, // pin hardware configuration
    0x01, 0x81, 0x27, // contrast
    0x01, 0xBC, 0x10, // pre-charge voltage
    0x01, 0xD9, 0x42, // pre-charge period
    0x01, 0xDB, 0x30, // VCOMH deselect level
    0x01, 0xAD, 0x10, // internal current reference
    0x03, 0xD8, 0xD5, 0xF0, 0x21, // controller setting
    0x0F, 0xBE, 0x00, 0x02, 0x04, 0x06, 0x09, 0x0D, 0x11, 0x15, 0x19, 0x1E, 0x24, 0x2A, 0x31, 0x38, 0x3F,
    0x01, 0x20, 0x00, // horizontal addressing
    0x00, 0xA4, // display follows RAM
    0x00, 0xA6, // normal display
    kTableEnd,
};
// Fixes the table's size, so that adding or removing a byte is caught at compile time.
static_assert(sizeof(display_init_table_ssd1320) == 66);

// Commands go out with D/C low, RAM data with D/C high.
void dc_command() {
    vora_hal_gpio_write(&gpio_back_display_dc, false);
}

void dc_data() {
    vora_hal_gpio_write(&gpio_back_display_dc, true);
}

} // namespace

// D/C is set before the bus is taken, and the bus is held for this one transfer only.
void ssd1320_send_command(const VoraHalSpiBusHandle* handle, const uint8_t* command, size_t len) {
    vora_check(handle && command);
    dc_command();
    vora_hal_spi_acquire(handle);
    vora_hal_spi_bus_tx(handle, command, len, kTimeoutMs);
    vora_hal_spi_release(handle);
}

void ssd1320_send_init_sequence(const uint8_t* init_table, size_t table_len) {
    vora_check(init_table);
    size_t at = 0;
    for(;;) {
        // Checked at the top of every step, so an empty table or one without an end marker stops
        // here. No byte past the end is read.
        vora_check(at < table_len); // the end marker must come within the table
        const uint8_t entry = init_table[at];
        if(entry == kTableEnd) return;
        if(entry == kTablePause) {
            vora_check(at + 1 < table_len);
            vora_delay_ms(init_table[at + 1]);
            at += 2;
            continue;
        }
        // For example, entry 0x03 sends the four bytes D8 D5 F0 21 and moves at forward by 5.
        const size_t length = (size_t)entry + 1;
        vora_check(length <= kMaxCommand);
        // Checked before the memcpy, so a length running past the table is caught before any of
        // its bytes are read.
        vora_check(at + 1 + length <= table_len); // the command's bytes lie within the table
        uint8_t command[kMaxCommand];
        memcpy(command, &init_table[at + 1], length);
        ssd1320_send_command(bus, command, length);
        at += length + 1;
    }
}

void ssd1320_set_contrast(uint8_t contrast) {
    const uint8_t command[2] = {0x81, contrast};
    ssd1320_send_command(bus, command, sizeof(command));
}

void ssd1320_sleep_mode(bool sleep) {
    const uint8_t command = sleep ? 0xAE : 0xAF;
    ssd1320_send_command(bus, &command, 1);
}

void ssd1320_draw(const uint8_t* buf) {
    ssd1320_draw_rows(buf, 0, SSD1320_ROWS);
}

void ssd1320_draw_rows(const uint8_t* buf, size_t first_row, size_t rows) {
    vora_check(buf && rows > 0 && first_row + rows <= SSD1320_ROWS);
    // The whole width, the rows asked for.
    std::array<uint8_t, 6> window = kWindow;
    // Only a partial draw changes the row bounds. For example, first_row 10 with rows 5 gives rows
    // 10 to 14, and the data starts at byte 800 with 400 bytes sent.
    if(first_row != 0 || rows != SSD1320_ROWS) {
        window[4] = (uint8_t)first_row;
        window[5] = (uint8_t)(first_row + rows - 1);
    }
    // The bus is held across both the window command and the data, so no other transfer can come
    // between them.
    vora_hal_spi_acquire(bus);
    dc_command();
    vora_hal_spi_bus_tx(bus, window.data(), window.size(), kTimeoutMs);
    dc_data();
    vora_hal_spi_bus_tx(bus, buf + first_row * SSD1320_ROW_SIZE, rows * SSD1320_ROW_SIZE, kTimeoutMs);
    vora_hal_spi_release(bus);
}

void ssd1320_clear(void) {
    static const uint8_t zeros[kClearChunk] = {};
    vora_hal_spi_acquire(bus);
    dc_command();
    vora_hal_spi_bus_tx(bus, kWindow.data(), kWindow.size(), kTimeoutMs);
    dc_data();
    // Zeros are sent in 32-byte pieces from a static buffer rather than as a whole frame: 200
    // transfers for 6400 bytes.
    for(size_t sent = 0; sent < SSD1320_FRAME_SIZE; sent += kClearChunk) {
        vora_hal_spi_bus_tx(bus, zeros, kClearChunk, kTimeoutMs);
    }
    vora_hal_spi_release(bus);
}

void ssd1320_init(void) {
    vora_hal_gpio_init(&gpio_back_display_vcc_en, GpioModeOutputPushPull, GpioPullNo, GpioSpeedMedium);
    vora_hal_gpio_write(&gpio_back_display_vcc_en, false);
    vora_hal_gpio_write(&gpio_back_display_dc, true);
    vora_hal_gpio_init(&gpio_back_display_dc, GpioModeOutputPushPull, GpioPullUp, GpioSpeedMedium);
    vora_delay_ms(1);
    ssd1320_send_init_sequence(display_init_table_ssd1320, sizeof(display_init_table_ssd1320));
    ssd1320_clear();
    vora_hal_gpio_write(&gpio_back_display_vcc_en, true);
    vora_delay_ms(5);
    ssd1320_sleep_mode(false);
    vora_delay_ms(10);
}
