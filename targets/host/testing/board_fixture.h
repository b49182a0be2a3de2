#pragma once
// Runs test code as firmware threads on a fresh desktop board.
#include <functional>
#include <optional>
#include <string>

#include "board/board.h"
#include "models/sdmmc/sdmmc_card.h"

namespace host::testing {

struct RunResult {
    StopReason reason;
    std::string console; // everything the console received
    uint64_t end_ns; // device time when the run ended
};

struct RunOptions {
    BoardOptions board;
    // Also copy the console to standard error (death tests match on it).
    bool echo_console = false;
    // Runs after the early board start-up, before the kernel starts.
    std::function<void()> before_kernel;
    // Puts this card in the slot at power-on (it stays there for later
    // runs until host::sdmmc_card_remove()); a card whose image cannot be
    // opened fails the test.
    std::optional<SdmmcCardOptions> card;
};

// Powers a board on with the core runtime and the board layer up, then runs
// `body` in a thread "Test" at normal priority (with a thread reaper beside
// it). The run ends when `body` returns, at the board's time limit, or when
// the firmware stops the board.
RunResult run_on_board(const std::function<void()>& body, RunOptions options = {});

// Options for death tests: the debug flag makes a crash halt the board (the
// process exits with status 2) and the console goes to standard error.
RunOptions halting_options();

// Device time in milliseconds.
uint64_t now_ms();

} // namespace host::testing
