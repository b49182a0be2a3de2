#pragma once
// Death tests run the failing call as firmware on a fresh desktop board with
// the console copied to standard error, where the crash report appears.
#include <functional>

#include "testing/board_fixture.h"

inline void on_board(const std::function<void()>& body) {
    host::testing::RunOptions options;
    options.echo_console = true;
    options.board.debug_flag = true; // a crash halts (the process exits) instead of rebooting
    host::testing::run_on_board(body, options);
}
