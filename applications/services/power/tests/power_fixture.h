#pragma once
// Runs the power service on a desktop board with the charger model and the
// storage service over a card folder of the host, whose backup partition
// may hold files made by the test.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "models/bq25798/bq25798_model.h"
#include "services/power/power.h"
#include "testing/board_fixture.h"

namespace power_test {

struct PowerSetup {
    host::Bq25798ModelOptions charger;
    // Files of the backup partition, by path below "/bkp".
    std::map<std::string, std::string> bkp_files;
    // Runs before the services start (models set up here see the first probe).
    std::function<void(host::Bq25798Model&)> before_start;
    // How the run must end: by default the body returns.
    host::StopReason stop = host::StopReason::Requested;
    // Whether the power thread must keep its stack margin at the end.
    bool check_stack_margin = true;
};

struct Context {
    Power* power;
    host::Bq25798Model& charger;
};

// Power events received by the test's subscriber, in order.
extern std::vector<PowerEventType> events;
std::vector<PowerEventType> events_of(std::initializer_list<PowerEventType> types);

host::testing::RunResult run_power(const std::function<void(Context&)>& body, const PowerSetup& setup = {});

// Number of times text occurs in the console.
size_t count(const std::string& console, const std::string& text);

} // namespace power_test
