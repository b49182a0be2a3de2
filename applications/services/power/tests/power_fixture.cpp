/*
 * Drives one power-service run per call: run_power builds a temporary card folder holding the
 * test's backup files, configures the card and charger models, then on the simulated board starts
 * the power and storage services, subscribes to power events and hands the body a Context. Events
 * land in the shared events vector, which run_power clears before each run and events_of filters
 * afterwards. Once the board stops, the stop reason is checked against the setup, and the model
 * options, the card and the folder are reset so the next run starts from defaults.
 */
#include "power_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "models/card/card.h"
#include "vora/core/record.h"
#include "vora/core/thread.h"
#include "vora_hal/gpio.h"
#include "vora_hal/interrupt.h"

int32_t storage_srv(void* context);

namespace power_test {
namespace fs = std::filesystem;

namespace {
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer is detected by GCC's macro or Clang's __has_feature; with neither, none is
// assumed.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif
} // namespace

std::vector<PowerEventType> events;

namespace {

// Records only the type of each power event, in order of delivery.
void on_event(const void* message, void*) {
    events.push_back(((const PowerEvent*)message)->type);
}

} // namespace

// Keeps events in the order received and drops those whose type is not listed. For example, events
// {A, B, A} filtered by {A} give {A, A}. A type listed twice copies each match twice.
std::vector<PowerEventType> events_of(std::initializer_list<PowerEventType> types) {
    std::vector<PowerEventType> out;
    for(PowerEventType e : events) {
        for(PowerEventType t : types) {
            if(e == t) out.push_back(e);
        }
    }
    return out;
}

host::testing::RunResult run_power(const std::function<void(Context&)>& body, const PowerSetup& setup) {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable string.
    std::string pattern = (fs::temp_directory_path() / "vora_power_XXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    fs::create_directories(root / "ext");
    fs::create_directories(root / "bkp");
    for(const auto& [path, content] : setup.bkp_files) {
        // relative_path drops the leading slash. A key such as
        // /recovery/resources/power/factory.bat_cal therefore lands under root/bkp, and the
        // service sees it as /bkp/recovery/resources/power/factory.bat_cal.
        const fs::path file = root / "bkp" / fs::path(path).relative_path();
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    host::CardConfig card;
    card.folder = root.string();
    host::card_configure(card);
    host::Bq25798Model::set_default_options(setup.charger);
    events.clear();

    auto result = host::testing::run_on_board([&] {
        // The board keeps EXTI callbacks and interrupt handlers across
        // power-ons of one process.
        vora_hal_gpio_remove_int_callback(&gpio_bq25798_irq);
        vora_hal_interrupt_set_isr(VoraHalInterruptIdUCPD1, nullptr, nullptr);
        host::Bq25798Model& charger = host::Bq25798Model::instance();
        if(setup.before_start) setup.before_start(charger);
        // The power service is started before storage. The body runs only after the record is
        // opened and the subscriber is added, so events holds everything published from then on.
        VoraThread* power_thread = vora_thread_alloc_service("PowerSrv", 2048, power_srv_app, nullptr);
        vora_thread_set_appid(power_thread, "power_srv");
        vora_thread_start(power_thread);
        VoraThread* storage_thread = vora_thread_alloc_service("StorageSrv", 8192, storage_srv, nullptr);
        vora_thread_set_appid(storage_thread, "storage");
        vora_thread_start(storage_thread);
        Power* power = (Power*)vora_record_open("power");
        vora_pubsub_subscribe(power_get_pubsub(power), on_event, nullptr);
        Context context{power, charger};
        body(context);
        // The service runs on a 2048-byte stack: keep a margin (the address
        // sanitizer's instrumentation takes more than the chip would).
        if(!kSanitized && setup.check_stack_margin) {
            EXPECT_GT(vora_thread_get_stack_space(vora_thread_get_id(power_thread)), 256u);
        }
        vora_record_close("power");
    });

    // The console is printed on a mismatch to show how the run really ended.
    EXPECT_EQ(result.reason, setup.stop) << result.console;
    host::Bq25798Model::set_default_options({});
    host::card_configure({});
    // Errors from removing the folder are ignored so that removal never fails the test.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return result;
}

size_t count(const std::string& console, const std::string& text) {
    size_t n = 0;
    // Each search resumes after the previous match, so matches never overlap: "aa" is counted
    // twice in "aaaaa".
    for(size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + text.size())) n++;
    return n;
}

} // namespace power_test
