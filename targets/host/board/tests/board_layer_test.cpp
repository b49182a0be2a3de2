// The board layer: backup registers, identity, DMA channels, EXTI, I2C
// ownership, the co-processor reset lines, clock gates and the RTC.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/gpio_lines.h"
#include "models/i2c/i2c_model.h"
#include "board/rtc.h"
#include "models/flash/flash_model.h"
#include "sim/sim_clock.h"
#include "testing/board_fixture.h"
#include "vora/core/kernel.h"
#include "vora/core/log.h"
#include "vora/core/thread.h"
#include "vora_hal/bus.h"
#include "vora_hal/dma.h"
#include "vora_hal/gpio.h"
#include "vora_hal/i2c.h"
#include "vora_hal/nvm.h"
#include "vora_hal/power.h"
#include "vora_hal/rtc.h"
#include "vora_hal/version.h"

using host::testing::run_on_board;
using host::testing::RunOptions;

namespace {

// Counts matches, overlapping ones included, since each search restarts one past the last match:
// "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for(size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
}

// A fresh temporary folder for each instance, named from the process id and a counter so two
// instances never share one; it is removed both before use and on destruction.
struct StateDir {
    std::filesystem::path path;
    StateDir() {
        path = std::filesystem::temp_directory_path() /
               ("board_layer_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~StateDir() { std::filesystem::remove_all(path); }
    static inline int counter = 0;
};

} // namespace

TEST(BackupRegisters, ACorruptStoreIsResetOnceAndTheDebugFlagSurvivesResets) {
    StateDir dir;
    {
        // Writes the backup-register store file directly, so the first boot reads these words.
        FILE* file = fopen((dir.path / "backup_registers.bin").c_str(), "wb");
        // Word 2 carries the debug flag, yet the test expects exactly one reset message and no
        // flag, so the whole store is discarded.
        const uint32_t words[6] = {0xDEADBEEF, 1, 1u << VoraHalNvmFlagDebug, 0, 0, 0};
        fwrite(words, sizeof(words), 1, file);
        fclose(file);
    }
    RunOptions options;
    options.board.state_dir = dir.path;
    // Starts true, so a read that finds no flag shows up as false.
    bool debug = true;
    auto first = run_on_board([&] { debug = vora_hal_nvm_is_flag_set(VoraHalNvmFlagDebug); }, options);
    EXPECT_EQ(count(first.console, "[W][VoraHalNvm] \x1b[0mData was reset"), 1u);
    EXPECT_FALSE(debug) << "a reset store starts with no flags";

    // A valid store with the debug flag: kept across the next boot, and the
    // debug level lets debug lines through.
    host::board_nvm_set_word(2, 1u << VoraHalNvmFlagDebug);
    host::board_nvm_set_word(3, VoraHalNvmBootModeUpdate);
    VoraHalNvmBootMode mode = VoraHalNvmBootModeNormal;
    auto second = run_on_board(
        [&] {
            debug = vora_hal_nvm_is_flag_set(VoraHalNvmFlagDebug);
            mode = vora_hal_nvm_get_boot_mode();
            VORA_LOG_D("Probe", "debug line");
        },
        options);
    EXPECT_EQ(second.console.find("Data was reset"), std::string::npos);
    EXPECT_TRUE(debug);
    EXPECT_EQ(mode, VoraHalNvmBootModeUpdate);
    EXPECT_NE(second.console.find("[D][Probe]"), std::string::npos);
}

TEST(Identity, OtpBlocksDecideModelVersionAndTarget) {
    struct Case {
        const char* name;
        bool provision_otp1;
        uint8_t index; // header index written into OTP1
        uint8_t hw_target;
        uint8_t expected_target;
        const char* expected_model;
        const char* expected_version;
        bool target_match;
    } cases[] = {
        {"empty", false, 1, 0, 21, "Unknown", "Unknown", true},
        {"provisioned", true, 1, 21, 21, "R48TEST1", "3.F21.B2.C1", true},
        {"other target", true, 1, 7, 7, "R48TEST1", "3.F7.B2.C1", false},
        {"index of another block", true, 2, 7, 21, "Unknown", "Unknown", true},
    };
    for(const Case& c : cases) {
        // Settings go back to their defaults before each case, so provisioning from one case
        // cannot leak into the next.
        host::flash_model_settings() = host::FlashModelSettings{};
        if(c.provision_otp1) {
            host::FlashModelOtp1 otp1;
            otp1.hw_version = 3;
            otp1.hw_target = c.hw_target;
            otp1.hw_body = 2;
            otp1.hw_connect = 1;
            memcpy(otp1.hw_model.data(), "R48TEST1", 8);
            otp1.u5_usb_mac = {1, 2, 3, 4, 5, 6};
            std::vector<uint8_t> bytes = host::flash_model_otp1_encode(otp1);
            // Overwrites byte 2 of the encoded block with the case's header index. With index 2
            // the block is ignored, and identity falls back to the same values as the empty case.
            bytes[2] = c.index;
            host::flash_model_settings().otp_provision[0] = bytes;
        }
        uint8_t target = 0;
        bool match = false;
        VoraHalVersionState state{};
        auto result = run_on_board([&] {
            target = vora_hal_version_get_hw_target();
            match = vora_hal_version_check_target_match();
            state = *vora_hal_version_get_state();
        });
        EXPECT_EQ(target, c.expected_target) << c.name;
        EXPECT_EQ(match, c.target_match) << c.name;
        EXPECT_STREQ(state.model_code, c.expected_model) << c.name;
        EXPECT_STREQ(state.hw_version_code, c.expected_version) << c.name;
        // OTP1 counts as valid only when it is provisioned with index 1.
        const bool valid = c.provision_otp1 && c.index == 1;
        EXPECT_EQ(state.otp1_valid, valid) << c.name;
        if(valid) {
            EXPECT_EQ(state.usb_mac[0], 1) << c.name;
        } else {
            // Without valid OTP1, the MAC comes from a fallback whose bytes the test pins.
            EXPECT_EQ(state.usb_mac[0], 0x0C) << c.name;
            EXPECT_EQ(state.usb_mac[2], 0x22) << c.name;
        }
    }
    // Restores the defaults, so later tests start unprovisioned.
    host::flash_model_settings() = host::FlashModelSettings{};
}

// Twelve channels come out from 11 down to 0 and a thirteenth is refused. Freeing channel 5 makes
// it the next one handed out.
TEST(GpdmaChannels, HandsOutTwelveHighestFirst) {
    std::vector<uint32_t> channels;
    bool thirteenth = true;
    VoraHalInterruptId first_id{};
    // Starts at 99, so an allocation that writes nothing is visible.
    uint32_t again = 99;
    run_on_board([&] {
        for(int i = 0; i < 12; i++) {
            uint32_t channel = 99;
            EXPECT_TRUE(vora_hal_dma_allocate_gpdma_channel(&channel));
            channels.push_back(channel);
        }
        uint32_t channel = 99;
        thirteenth = vora_hal_dma_allocate_gpdma_channel(&channel);
        first_id = vora_hal_dma_get_gpdma_interrupt_id(channels[0]);
        vora_hal_dma_free_gpdma_channel(5);
        vora_hal_dma_allocate_gpdma_channel(&again);
    });
    ASSERT_EQ(channels.size(), 12u);
    EXPECT_EQ(channels.front(), 11u);
    EXPECT_EQ(channels.back(), 0u);
    EXPECT_FALSE(thirteenth);
    EXPECT_EQ(first_id, VoraHalInterruptIdGPDMA1Channel11);
    EXPECT_EQ(again, 5u);
}

// Asking for the interrupt of channel 3, which was never allocated, must halt the run with exit
// code 2.
TEST(GpdmaChannelsDeathTest, AChannelThatIsNotAllocatedHasNoInterrupt) {
    EXPECT_EXIT(run_on_board([] { vora_hal_dma_get_gpdma_interrupt_id(3); }, host::testing::halting_options()),
        ::testing::ExitedWithCode(2), "vora_check failed");
}

namespace {
int edges;
// File scope, so the plain callback can reach the counter; each edge adds the context's value.
void on_edge(void* context) {
    edges += *(int*)context;
}
} // namespace

TEST(Exti, EdgesReachTheLineCallbackOnlyWhenEnabled) {
    // Static, so the captureless lambda can pass its address as the callback context.
    static int one = 1;
    edges = 0;
    run_on_board([] {
        vora_hal_gpio_init(&gpio_bq25798_irq, GpioModeInterruptFall, GpioPullUp, GpioSpeedLow);
        vora_hal_gpio_add_int_callback(&gpio_bq25798_irq, on_edge, &one);
        host::gpio_drive_input(gpio_bq25798_irq, false); // falling: counted
        vora_thread_yield();
        host::gpio_drive_input(gpio_bq25798_irq, true); // rising: not selected
        vora_thread_yield();
        vora_hal_gpio_disable_int_callback(&gpio_bq25798_irq);
        host::gpio_drive_input(gpio_bq25798_irq, false); // masked
        vora_thread_yield();
        host::gpio_drive_input(gpio_bq25798_irq, true);
        vora_hal_gpio_enable_int_callback(&gpio_bq25798_irq);
        host::gpio_drive_input(gpio_bq25798_irq, false); // counted
        vora_thread_yield();
    });
    // Two edges: the first fall, and the fall after re-enabling. The rising edge is not selected,
    // and the fall while disabled is not replayed.
    EXPECT_EQ(edges, 2);
}

TEST(ExtiDeathTest, ASecondCallbackOnALineAndBadPinsStop) {
    // gpio_917_irq and gpio_bq25798_irq sit on different lines; a second
    // callback for the same pin number is refused.
    EXPECT_EXIT(run_on_board(
                    [] {
                        vora_hal_gpio_add_int_callback(&gpio_bq25798_irq, on_edge, nullptr);
                        vora_hal_gpio_add_int_callback(&gpio_bq25798_irq, on_edge, nullptr);
                    },
                    host::testing::halting_options()),
        ::testing::ExitedWithCode(2), "vora_check failed");
    EXPECT_EXIT(run_on_board(
                    [] {
                        // A pin value the driver must reject with "Invalid argument".
                        const GpioPin bad = {GpioPortA, 0x0003};
                        vora_hal_gpio_init_simple(&bad, GpioModeInput);
                    },
                    host::testing::halting_options()),
        ::testing::ExitedWithCode(2), "Invalid argument");
    // A pull value cast from an integer, which must stop the run with "Incorrect GpioPull".
    EXPECT_EXIT(run_on_board([] { vora_hal_gpio_init(&gpio_audio_en, GpioModeInput, (GpioPull)3, GpioSpeedLow); },
                    host::testing::halting_options()),
        ::testing::ExitedWithCode(2), "Incorrect GpioPull");
}

namespace {

// A device with a register pointer, as register-mapped chips behave.
struct RegisterDevice : host::I2cDevice {
    // 256 registers behind a register pointer.
    uint8_t regs[256] = {};
    uint8_t pointer = 0;
    std::vector<size_t> write_sizes;
    // The first byte sets the pointer and the rest are stored from there, wrapping through the
    // uint8_t cast. A zero-length write only records its size.
    bool write(const uint8_t* data, size_t size) override {
        write_sizes.push_back(size);
        if(size == 0) return true;
        pointer = data[0];
        for(size_t i = 1; i < size; i++) regs[(uint8_t)(pointer + i - 1)] = data[i];
        return true;
    }
    // Reads from the pointer onward without advancing it.
    bool read(uint8_t* data, size_t size) override {
        for(size_t i = 0; i < size; i++) data[i] = regs[(uint8_t)(pointer + i)];
        return true;
    }
};

std::vector<std::string> i2c_events;
void record_handle_event(const VoraHalI2cBusHandle*, VoraHalI2cBusHandleEvent event) {
    // Activate is recorded as "handle on"; any other event as "handle off".
    i2c_events.push_back(event == VoraHalI2cBusHandleEventActivate ? "handle on" : "handle off");
}

} // namespace

TEST(I2c, TransfersReachTheDeviceAtItsAddressWithSixteenBitRegistersHighByteFirst) {
    RegisterDevice device;
    uint16_t wide = 0;
    uint8_t narrow = 0;
    bool missing = true;
    // Each flag starts opposite to its expected value, so a step that never runs fails the test.
    bool clock_on_while_acquired = false;
    bool clock_on_after = true;
    run_on_board([&] {
        host::i2c_attach(0xD6, &device);
        vora_hal_i2c_acquire(&vora_hal_i2c_handle_1);
        clock_on_while_acquired = vora_hal_bus_is_enabled(VoraHalBusI2C1);
        EXPECT_TRUE(vora_hal_i2c_write_reg_16(&vora_hal_i2c_handle_1, 0xD6, 0x01, 0x1234, 50));
        EXPECT_TRUE(vora_hal_i2c_write_reg_8(&vora_hal_i2c_handle_1, 0xD6, 0x10, 0x5A, 50));
        EXPECT_TRUE(vora_hal_i2c_read_reg_16(&vora_hal_i2c_handle_1, 0xD6, 0x01, &wide, 50));
        EXPECT_TRUE(vora_hal_i2c_read_reg_8(&vora_hal_i2c_handle_1, 0xD6, 0x10, &narrow, 50));
        missing = vora_hal_i2c_is_device_ready(&vora_hal_i2c_handle_1, 0xA0, 50);
        vora_hal_i2c_release(&vora_hal_i2c_handle_1);
        clock_on_after = vora_hal_bus_is_enabled(VoraHalBusI2C1);
    });
    // The 16-bit write of 0x1234 to register 0x01 lands with the high byte first: 0x12 at 0x01 and
    // 0x34 at 0x02.
    EXPECT_EQ(device.regs[0x01], 0x12);
    EXPECT_EQ(device.regs[0x02], 0x34);
    EXPECT_EQ(wide, 0x1234);
    EXPECT_EQ(narrow, 0x5A);
    // `missing` holds the readiness of 0xA0, where nothing is attached, so it must be false.
    EXPECT_FALSE(missing);
    EXPECT_TRUE(clock_on_while_acquired);
    EXPECT_FALSE(clock_on_after);
    EXPECT_EQ(device.write_sizes[0], 3u) << "register address and both bytes go out in one write";
}

TEST(I2c, AcquireAndReleaseRunTheHandleEventsAndSerialiseThreads) {
    static VoraHalI2cBusHandle handle = {&vora_hal_i2c_bus_1, record_handle_event};
    i2c_events.clear();
    run_on_board([] {
        vora_hal_i2c_acquire(&handle);
        VoraThread* other = vora_thread_alloc_ex(
            "Other", 2048,
            [](void*) -> int32_t {
                vora_hal_i2c_acquire(&handle);
                i2c_events.push_back("other has the bus");
                vora_hal_i2c_release(&handle);
                return 0;
            },
            nullptr);
        // At high priority, the other thread runs as soon as it starts and blocks in acquire while
        // the first thread holds the bus.
        vora_thread_set_priority(other, VoraThreadPriorityHigh);
        vora_thread_start(other);
        vora_delay_ms(5); // the other thread waits on the bus mutex meanwhile
        i2c_events.push_back("first releases");
        vora_hal_i2c_release(&handle);
        vora_thread_join(other);
        vora_thread_free(other);
    });
    const std::vector<std::string> expected = {
        "handle on", "first releases", "handle off", "handle on", "other has the bus", "handle off"};
    EXPECT_EQ(i2c_events, expected);
}

TEST(I2cDeathTest, ReleasingAHandleThatIsNotCurrentStops) {
    // Releasing a handle that was never acquired must halt the run.
    EXPECT_EXIT(run_on_board([] { vora_hal_i2c_release(&vora_hal_i2c_handle_1); }, host::testing::halting_options()),
        ::testing::ExitedWithCode(2), "vora_check failed");
}

TEST(CoprocessorReset, StrapIsHeldLowAcrossTheResetPulseForTheBootloader) {
    // Each mode records the levels of the reset and strap lines with millisecond stamps. The 1 ms
    // slack in the checks covers the truncating division.
    for(bool to_dfu : {false, true}) {
        struct Change {
            std::string line;
            bool level;
            uint64_t ms;
        };
        std::vector<Change> changes;
        GpioMode rst_mode_after = GpioModeInput;
        run_on_board([&] {
            host::gpio_watch(gpio_917_rst, [&](bool level) {
                changes.push_back({"rst", level, sim::clock_now_ns() / 1000000});
            });
            host::gpio_watch(gpio_917_swo, [&](bool level) {
                changes.push_back({"swo", level, sim::clock_now_ns() / 1000000});
            });
            vora_hal_power_reset_917(to_dfu);
            rst_mode_after = host::gpio_mode(gpio_917_rst);
        });
        // After the pulse, the reset line is left in analog mode.
        EXPECT_EQ(rst_mode_after, GpioModeAnalog);
        if(to_dfu) {
            // For the bootloader: the strap goes low first, the reset pulse lasts 20 to 21 ms, and
            // the strap is released 150 to 151 ms after the reset goes high.
            ASSERT_EQ(changes.size(), 4u);
            EXPECT_EQ(changes[0].line, "swo");
            EXPECT_FALSE(changes[0].level);
            EXPECT_EQ(changes[1].line, "rst");
            EXPECT_FALSE(changes[1].level);
            EXPECT_EQ(changes[2].line, "rst");
            EXPECT_TRUE(changes[2].level);
            EXPECT_GE(changes[2].ms - changes[1].ms, 20u);
            EXPECT_LE(changes[2].ms - changes[1].ms, 21u);
            EXPECT_EQ(changes[3].line, "swo");
            EXPECT_TRUE(changes[3].level) << "released: the pull-up takes the strap high";
            EXPECT_GE(changes[3].ms - changes[2].ms, 150u);
            EXPECT_LE(changes[3].ms - changes[2].ms, 151u);
        } else {
            ASSERT_EQ(changes.size(), 2u);
            EXPECT_EQ(changes[0].line, "rst");
            EXPECT_GE(changes[1].ms - changes[0].ms, 20u);
            EXPECT_LE(changes[1].ms - changes[0].ms, 21u);
        }
    }
}

TEST(ClockGates, IdentifiersWithoutAGateAreIgnoredAndOutOfRangeStops) {
    bool gpu = true;
    bool usart2 = false;
    run_on_board([&] {
        vora_hal_bus_enable(VoraHalBusGPU2D);
        gpu = vora_hal_bus_is_enabled(VoraHalBusGPU2D);
        vora_hal_bus_enable(VoraHalBusUSART2);
        usart2 = vora_hal_bus_is_enabled(VoraHalBusUSART2);
    });
    // GPU2D has no gate and reads as off after enable; USART2 has a gate and turns on.
    EXPECT_FALSE(gpu);
    EXPECT_TRUE(usart2);
    // Pins the numeric value of `VoraHalBusRTCAPB`.
    EXPECT_EQ(VoraHalBusRTCAPB, 99);
    EXPECT_EXIT(run_on_board([] { vora_hal_bus_enable(VoraHalBusMAX); }, host::testing::halting_options()), ::testing::ExitedWithCode(2),
        "Invalid bus");
}

TEST(Rtc, TheCalendarRunsOnTheSimulatedClock) {
    uint32_t before = 0;
    uint32_t after = 0;
    run_on_board([&] {
        // Start at base + 59; 61000 ms later, the timestamp must read base + 120.
        host::rtc_set_time(1767225600 + 59);
        before = vora_hal_rtc_get_timestamp();
        vora_delay_ms(61000);
        after = vora_hal_rtc_get_timestamp();
    });
    EXPECT_EQ(before, 1767225600u + 59);
    EXPECT_EQ(after, 1767225600u + 120);
}

TEST(RtcDeathTest, ACalendarThatNeverSynchronisesStops) {
    EXPECT_EXIT(run_on_board(
                    [] {
                        // A calendar that never synchronises makes the timestamp read halt with
                        // the sync time-out message.
                        host::rtc_stall_sync(true);
                        vora_hal_rtc_get_timestamp();
                    },
                    host::testing::halting_options()),
        ::testing::ExitedWithCode(2), "RTC sync timeout: RS flag not set in time");
}
