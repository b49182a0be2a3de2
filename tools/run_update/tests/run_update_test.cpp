// The run command on card images: its report and its exit status.
#include <gtest/gtest.h>

#include <cstdio>

#include "update_test_card.h"

namespace {

using namespace update_test;

// Exit status and the combined standard output and error of one run_update invocation.
struct Command {
    int status;
    std::string output;
};

// Runs the run_update binary through the shell with standard error folded into the captured
// output. The status is -1 when the process did not exit normally, for example on a signal.
Command run(const std::string& arguments) {
    Command result{-1, {}};
    FILE* pipe = popen((std::string(RUN_UPDATE_BIN) + " " + arguments + " 2>&1").c_str(), "r");
    char buffer[4096];
    size_t n;
    while((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The package's updater_dfu names a DFU file that holds 10000 random bytes for 0x08002000. The run
// must pass the listed stages, exit 0 and leave those bytes in flash.bin in the state folder.
TEST(RunUpdateTest, CompletedUpdateLeavesTheFlashFile) {
    TestCard card("run_update_ok");
    auto app = random_bytes(10000, 1);
    card.write_package({{"updater_dfu", quoted("fw.dfu")}});
    write_bytes(card.package() / "fw.dfu", dfuse_pack(card.root / "dfu", {{0x08002000, app}}));

    card.make_image();
    Command command = run("--card " + card.image().string() + " --state " + card.root.string());
    EXPECT_EQ(command.status, 0) << command.output;
    for(const char* line : {"stage 1: Loading update manifest", "stage 2: Checking DFU file", "stage 3: Writing flash",
            "stage 4: Validating flash", "overall 100%", "stage 12: Restarting...", "status: Restarting...",
            "result: update completed"}) {
        EXPECT_NE(command.output.find(line), std::string::npos) << line << "\n" << command.output;
    }
    EXPECT_NE(command.output.find("flash: " + (card.root / "flash.bin").string()), std::string::npos);
    EXPECT_EQ(card.flash(0x08002000, app.size()), app);
}

// The package names fw.dfu but the file is never written, so the run stops at the DFU check with
// exit status 1 and that error text.
TEST(RunUpdateTest, FailedUpdateExitsWithTheErrorText) {
    TestCard card("run_update_fail");
    card.write_package({{"updater_dfu", quoted("fw.dfu")}});
    card.make_image();
    Command command = run("--card " + card.image().string() + " --state " + card.root.string());
    EXPECT_EQ(command.status, 1) << command.output;
    EXPECT_NE(command.output.find("status: No DFU file #[1-55]"), std::string::npos) << command.output;
    EXPECT_NE(command.output.find("result: update failed"), std::string::npos) << command.output;
}

// A cut leaves the update unfinished; the next run on the same card and
// flash completes it.
TEST(RunUpdateTest, PowerCutThenTheNextRunCompletes) {
    TestCard card("run_update_cut");
    auto app = random_bytes(20000, 2);
    card.write_package({{"updater_dfu", quoted("fw.dfu")}});
    write_bytes(card.package() / "fw.dfu", dfuse_pack(card.root / "dfu", {{0x08002000, app}}));
    card.make_image();
    const std::string where = "--card " + card.image().string() + " --state " + card.root.string();
    // The card is up after about 190 ms; the flash is written from 215 ms on.
    for(const std::string cut : {"--power-cut-op 40", "--power-cut-ms 230"}) {
        // Each cut form is tried once. The cut run must exit 1 with the flash still different from
        // the package, and then a plain run on the same card and state folder must finish the
        // update.
        Command cut_run = run(where + " " + cut);
        EXPECT_EQ(cut_run.status, 1) << cut_run.output;
        EXPECT_NE(cut_run.output.find("result: power cut"), std::string::npos) << cut_run.output;
        EXPECT_NE(card.flash(0x08002000, app.size()), app) << cut;
        Command again = run(where);
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_EQ(card.flash(0x08002000, app.size()), app);
        card.write_session(true, true, true, true); // the completed update removed it
        // Putting the session file back on the image lets the next iteration start an update
        // again.
        card.copy_to_image(".update_session.json");
    }
}

// Without --card the usage text exits with 2, and a card path that is not a regular file also
// exits with 2 and the does-not-exist message.
TEST(RunUpdateTest, UsageErrors) {
    EXPECT_EQ(run("").status, 2);
    Command missing = run("--card /nonexistent/card.img");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.output.find("does not exist"), std::string::npos);
}

} // namespace
