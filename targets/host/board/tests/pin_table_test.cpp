// The board's pin table against the chip's facts (the device description
// under testdata/chip): every signal sits on a pin of the LQFP144 package,
// a signal of a peripheral on a pin whose alternate function the facts give
// for it with the number the drivers select, no pin carries two signals,
// and the serial ports' table agrees with the pin constants.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "vora_hal/gpio.h"
#include "vora_hal/serial_port.h"

namespace {

// Named by the board's wiring but not in the facts' list of the package's
// pins: kept as wired, and reported.
const char* const kWiredOutsideTheFacts[] = {"PB12", "PC4", "PC5"};

// One wired signal: the board's pin constant, and the facts' function name with the
// alternate-function number to check when the signal belongs to a peripheral.
struct Signal {
    const char* name;
    const GpioPin* pin;
    const char* function; // the facts' signal name; null for a plain pin
    // Not checked when function is null, so plain and analog pins carry 0.
    int alt_function; // what the driver selects
};

// Both pin tests walk this list. A new pin constant checked against the facts and for collisions
// must be added here.
const Signal kSignals[] = {
    {"swdio", &gpio_swdio, "DEBUG_JTMS-SWDIO", 0},
    {"swclk", &gpio_swclk, "DEBUG_JTCK-SWCLK", 0},
    {"log_usart_tx", &gpio_log_usart_tx, "USART6_TX", 7},
    {"log_usart_rx", &gpio_log_usart_rx, "USART6_RX", 7},
    {"usart1_tx", &gpio_usart1_tx, "USART1_TX", 7},
    {"usart1_rx", &gpio_usart1_rx, "USART1_RX", 7},
    {"usart1_rts", &gpio_usart1_rts, "USART1_RTS", 7},
    {"usart1_cts", &gpio_usart1_cts, "USART1_CTS", 7},
    {"usart2_tx", &gpio_usart2_tx, "USART2_TX", 7},
    {"usart2_rx", &gpio_usart2_rx, "USART2_RX", 7},
    {"917_rst", &gpio_917_rst, nullptr, 0},
    {"917_swo", &gpio_917_swo, nullptr, 0},
    {"917_irq", &gpio_917_irq, nullptr, 0},
    {"bq25798_qon", &gpio_bq25798_qon, nullptr, 0},
    {"bq25798_irq", &gpio_bq25798_irq, nullptr, 0},
    {"sd_card_d0", &gpio_sd_card_d0, "SDMMC1_D0", 12},
    {"sd_card_d1", &gpio_sd_card_d1, "SDMMC1_D1", 12},
    {"sd_card_d2", &gpio_sd_card_d2, "SDMMC1_D2", 12},
    {"sd_card_d3", &gpio_sd_card_d3, "SDMMC1_D3", 12},
    {"sd_card_ck", &gpio_sd_card_ck, "SDMMC1_CK", 12},
    {"sd_card_cmd", &gpio_sd_card_cmd, "SDMMC1_CMD", 12},
    {"usb_dm", &gpio_usb_dm, nullptr, 0}, // analog
    {"usb_dp", &gpio_usb_dp, nullptr, 0},
    {"ucpd_cc1", &gpio_ucpd_cc1, nullptr, 0}, // analog
    {"ucpd_cc2", &gpio_ucpd_cc2, nullptr, 0},
    {"back_display_spi_sdin", &gpio_back_display_spi_sdin, "SPI1_MOSI", 5},
    {"back_display_spi_sclk", &gpio_back_display_spi_sclk, "SPI1_SCK", 5},
    {"back_display_cs", &gpio_back_display_cs, nullptr, 0},
    {"back_display_dc", &gpio_back_display_dc, nullptr, 0},
    {"back_display_fr", &gpio_back_display_fr, nullptr, 0},
    {"back_display_vcc_en", &gpio_back_display_vcc_en, nullptr, 0},
    {"i2c_scl", &gpio_i2c_scl, "I2C1_SCL", 4},
    {"i2c_sda", &gpio_i2c_sda, "I2C1_SDA", 4},
    {"front_display_power_en", &gpio_front_display_power_en, nullptr, 0},
    {"front_display_scan_sdi", &gpio_front_display_scan_sdi, "SPI2_MOSI", 3},
    {"front_display_scan_clk", &gpio_front_display_scan_clk, "SPI2_SCK", 5},
    {"front_display_scan_latch", &gpio_front_display_scan_latch, "TIM5_CH2", 2},
    {"front_display_gclk", &gpio_front_display_gclk, "TIM8_CH4N", 3},
    {"front_display_sdi_ospi_d0", &gpio_front_display_sdi_ospi_d0, "OCTOSPIM_P1_IO0", 10},
    {"front_display_le_ospi_d1", &gpio_front_display_le_ospi_d1, "OCTOSPIM_P1_IO1", 10},
    {"front_display_dclk_ospi_clk", &gpio_front_display_dclk_ospi_clk, "OCTOSPIM_P1_CLK", 10},
    {"i2s_fs", &gpio_i2s_fs, "SAI1_FS_A", 13},
    {"i2s_sck", &gpio_i2s_sck, "SAI1_SCK_A", 13},
    {"i2s_sd", &gpio_i2s_sd, "SAI1_SD_A", 13},
    {"audio_en", &gpio_audio_en, nullptr, 0},
    {"fallback_confirm", &gpio_fallback_confirm, nullptr, 0},
};

// Port index 0 is 'A', so port 2 and number 5 give "PC5", the key format of the facts' pins
// object.
std::string name_of(uint8_t port, uint32_t number) {
    return std::string("P") + (char)('A' + port) + std::to_string(number);
}

// GpioPin holds the pin as a bit mask, and counting trailing zeros turns it back into the number:
// mask 0x20 on port 1 gives "PB5". The mask must have exactly one bit set.
std::string name_of(const GpioPin& pin) {
    return name_of((uint8_t)pin.port, (uint32_t)__builtin_ctz(pin.pin));
}

// Loads the chip facts from the path in VORA_CHIP_FACTS. A missing or unparsable file leaves both
// json and pins null, which each test asserts against before use.
struct Facts {
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> json{nullptr, cJSON_Delete};
    const cJSON* pins = nullptr;

    Facts() {
        std::ifstream file(VORA_CHIP_FACTS);
        std::stringstream text;
        text << file.rdbuf();
        json.reset(cJSON_Parse(text.str().c_str()));
        pins = json ? cJSON_GetObjectItemCaseSensitive(json.get(), "pins") : nullptr;
    }
    // Returns null for an unknown pin name, and also when pins is null, because cJSON's lookup
    // returns NULL on a null object.
    const cJSON* pin(const std::string& name) const {
        return cJSON_GetObjectItemCaseSensitive(pins, name.c_str());
    }
    // The alternate function of `function` on pin `name`, or -1.
    int alt_function(const std::string& name, const char* function) const {
        const cJSON* entry = cJSON_GetObjectItemCaseSensitive(pin(name), function);
        // The facts map a pin to an object of function name to number. -1 matches no table entry,
        // since every entry is 0 or more, so a function missing from the pin fails the comparison.
        return cJSON_IsNumber(entry) ? entry->valueint : -1;
    }
};

// Linear scan over a three-entry list.
bool wired_outside_the_facts(const std::string& name) {
    for(const char* pin : kWiredOutsideTheFacts) {
        if(name == pin) return true;
    }
    return false;
}

// Pins outside the facts are only accepted as plain pins, so a peripheral signal there fails. A
// pin the package lacks stops the test at the first such signal.
TEST(PinTable, EverySignalSitsOnAPackagePinThatCarriesIt) {
    const Facts facts;
    ASSERT_TRUE(facts.pins) << VORA_CHIP_FACTS;
    for(const Signal& signal : kSignals) {
        const std::string pin = name_of(*signal.pin);
        if(wired_outside_the_facts(pin)) {
            EXPECT_EQ(signal.function, nullptr) << signal.name;
            continue;
        }
        ASSERT_TRUE(facts.pin(pin)) << signal.name << " on " << pin << ": no such pin in the package";
        if(signal.function) {
            EXPECT_EQ(facts.alt_function(pin, signal.function), signal.alt_function)
                << signal.name << " on " << pin << " as " << signal.function;
        }
    }
}

// emplace leaves the map unchanged for a name already present. fresh is then false and at points
// to the first signal on that pin, so both names appear in the message.
TEST(PinTable, NoPinCarriesTwoSignals) {
    std::map<std::string, const char*> used;
    for(const Signal& signal : kSignals) {
        const auto [at, fresh] = used.emplace(name_of(*signal.pin), signal.name);
        EXPECT_TRUE(fresh) << name_of(*signal.pin) << " carries " << at->second << " and " << signal.name;
    }
}

// The function name is built as peripheral, underscore and role, for example "USART1_TX". Pins
// that vora_hal_serial_pin_exists rejects, such as a port without RTS or CTS, are skipped.
TEST(PinTable, TheSerialPortsUseTheirPinsAlternateFunctions) {
    const Facts facts;
    ASSERT_TRUE(facts.pins);
    for(const VoraHalSerialResource& port : vora_hal_serial_resources) {
        const struct {
            VoraHalSerialPin pin;
            const char* role;
        } pins[] = {{port.tx, "TX"}, {port.rx, "RX"}, {port.rts, "RTS"}, {port.cts, "CTS"}};
        for(const auto& row : pins) {
            if(!vora_hal_serial_pin_exists(row.pin)) continue;
            const std::string name = name_of(row.pin.port, row.pin.number);
            const std::string function = std::string(port.peripheral) + "_" + row.role;
            EXPECT_EQ(facts.alt_function(name, function.c_str()), port.alt_function) << function << " on " << name;
        }
    }
    // The same pins as the board's signal constants.
    const struct {
        VoraHalSerialPin pin;
        const GpioPin* gpio;
    } same[] = {
        {vora_hal_serial_resources[VoraHalSerialIdUsart1].tx, &gpio_usart1_tx},
        {vora_hal_serial_resources[VoraHalSerialIdUsart1].rx, &gpio_usart1_rx},
        {vora_hal_serial_resources[VoraHalSerialIdUsart1].rts, &gpio_usart1_rts},
        {vora_hal_serial_resources[VoraHalSerialIdUsart1].cts, &gpio_usart1_cts},
        {vora_hal_serial_resources[VoraHalSerialIdUsart2].tx, &gpio_usart2_tx},
        {vora_hal_serial_resources[VoraHalSerialIdUsart2].rx, &gpio_usart2_rx},
        {vora_hal_serial_resources[VoraHalSerialIdUsart6].tx, &gpio_log_usart_tx},
        {vora_hal_serial_resources[VoraHalSerialIdUsart6].rx, &gpio_log_usart_rx},
    };
    // Comparing the built names covers port and number together.
    for(const auto& row : same) {
        EXPECT_EQ(name_of(row.pin.port, row.pin.number), name_of(*row.gpio));
    }
}

} // namespace
