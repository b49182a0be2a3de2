// Updates that fail: each case is told by its status text and its
// #[stage-percent] code; the session file stays and the board keeps running.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <functional>

#include "models/flash/flash_model.h"
#include "update_runner.h"
#include "update_test_card.h"

namespace {

using namespace update_test;

// Every element address below is measured against this base, and the final check reads 4 MiB of
// flash from it: 0x08000000 + 0x400000 = 0x08400000 is the first address outside.
constexpr uint32_t kFlashBase = 0x08000000;

// A package with a firmware image and resources, all in order.
void good_package(TestCard& card) {
    // Every case starts from this package and breaks one part of it; with nothing broken, the run
    // would get past every stage that the cases below expect to fail.
    card.write_package({{"updater_dfu", quoted("fw.dfu")}, {"updater_resources", quoted("res.tar")}});
    write_bytes(card.package() / "fw.dfu", dfuse_pack(card.root / "dfu", {{kFlashBase, random_bytes(9000, 1)}}));
    // resources_with later re-archives this same folder, so a.txt stays in every resources archive
    // the cases build.
    write_text(card.root / "res/a.txt", "a");
    write_bytes(card.package() / "res.tar", gnu_tar(card.root / "res"));
    card.write_session(true, true, true, true);
}

// A DfuSe image of exactly `size` bytes (one element at the flash base).
std::vector<uint8_t> sized_image(TestCard& card, size_t size) {
    // 309 bytes are what dfuse_pack adds around one element: 285 bytes before the first element
    // header, its 8-byte header and the 16-byte suffix. So size 1000 gives 691 data bytes and a
    // 1000-byte file.
    return dfuse_pack(card.root / "dfu", {{kFlashBase, random_bytes(size - 309, 7)}});
}

// Two elements, pages 0-1 and page 2 onwards; `patch` changes the image
// before its CRC is set again.
std::vector<uint8_t> two_elements(TestCard& card, uint32_t second_address,
    const std::function<void(std::vector<uint8_t>&)>& patch = {}) {
    // With 8192-byte pages, the first element's 16384 bytes fill pages 0 and 1, and its header and
    // data fix where the second element's header lies (kSecondElementAt).
    auto image = dfuse_pack(card.root / "dfu", {{kFlashBase, random_bytes(16384, 3)}, {second_address, random_bytes(100, 4)}});
    // The patch runs before the CRC is fixed, so the file passes its CRC check and only the
    // patched field is wrong.
    if(patch) patch(image);
    dfuse_fix_crc(image);
    return image;
}

void put32(std::vector<uint8_t>& image, size_t at, uint32_t value) {
    // Little-endian, the byte order of the DfuSe header fields patched with it.
    for(int i = 0; i < 4; i++) image[at + i] = (uint8_t)(value >> (8 * i));
}

// Offsets in a DfuSe image: the target count, the first target's element
// count, and the second element's header after a first one of 16384 bytes.
constexpr size_t kTargetsAt = 10, kElementsAt = 281, kSecondElementAt = 285 + 8 + 16384;

// status is checked as a prefix of the final status, so an entry like "SD unpack error\n#[11-"
// accepts any percent within stage 11.
struct FailureCase {
    const char* name;
    std::function<void(TestCard&)> break_package;
    const char* status;
    // When set, the test also copies the pointer and session files before the run, for the check
    // to compare against.
    std::function<void(TestCard&)> check_card = {}; // after the run
};

// The resources archive carries `name` (relative to /ext) with other text.
std::function<void(TestCard&)> resources_with(const std::string& name) {
    // The named file sits beside a.txt, and the archive is rebuilt from the res folder over the
    // one good_package wrote, so its entry names are relative to that folder.
    return [name](TestCard& c) {
        write_text(c.root / "res" / name, "/ext/elsewhere/manifest.json");
        const std::string tar = "cd '" + (c.root / "res").string() + "' && tar --format=ustar -cf '" +
                                (c.package() / "res.tar").string() + "' a.txt '" + name + "'";
        ASSERT_EQ(std::system(tar.c_str()), 0);
    };
}

// The update's own files are as the package left them.
void control_files_kept(TestCard& c) {
    // The right-hand files are the copies the test takes just before the card image is made.
    EXPECT_EQ(read_bytes(c.ext() / ".sys_update.txt"), read_bytes(c.root / "pointer_before"));
    EXPECT_EQ(read_bytes(c.ext() / ".update_session.json"), read_bytes(c.root / "session_before"));
}

// The stage number in each status also decides the flash check at the end of the test: stages 1
// and 2, and "#[3-0]", must leave flash blank.
const FailureCase kCases[] = {
    {"board of another hardware target",
        [](TestCard&) {
            host::FlashModelOtp1 otp1;
            otp1.hw_target = 20;
            // This stays in the flash model until the test resets the settings after the run, so
            // the board sees hardware target 20 for the whole run.
            host::flash_model_settings().otp_provision[0] = host::flash_model_otp1_encode(otp1);
        },
        "HW version mismatch\n#[1-5]"},
    {"pointer file missing", [](TestCard& c) { fs::remove(c.ext() / ".sys_update.txt"); },
        "Manifest pointer error\n#[1-15]"},
    {"pointer file empty", [](TestCard& c) { c.write_pointer(""); }, "Manifest pointer error\n#[1-15]"},
    {"pointer with a trailing newline", [](TestCard& c) { c.write_pointer("/ext/update/pkg/manifest.json\n"); },
        "Manifest load error\n#[1-25]"},
    {"broken manifest", [](TestCard& c) { write_text(c.package() / "manifest.json", "{\"version\": 1,"); },
        "Manifest load error\n#[1-25]"},
    {"manifest too large",
        [](TestCard& c) { write_text(c.package() / "manifest.json", "{\"version\": 1}" + std::string(10240, ' ')); },
        "Manifest load error\n#[1-25]"},
    {"wrong version", [](TestCard& c) { c.write_package({{"version", "2"}}); }, "Manifest load error\n#[1-25]"},
    {"wrong target", [](TestCard& c) { c.write_package({{"target", "20"}}); }, "Manifest load error\n#[1-25]"},
    {"bad stage CRC", [](TestCard& c) { c.write_package({{"updater_stage_crc32", "12345"}}); },
        "Manifest load error\n#[1-25]"},
    {"stage file missing", [](TestCard& c) { fs::remove(c.package() / "stage.bin"); },
        "Manifest load error\n#[1-25]"},
    {"DFU file missing", [](TestCard& c) { fs::remove(c.package() / "fw.dfu"); }, "No DFU file\n#[1-55]"},
    {"917 FW file missing",
        [](TestCard& c) {
            // fw.rps is named here but never written, while fw.dfu is listed next to it.
            c.write_package({{"updater_sil_fw", quoted("fw.rps")}, {"updater_dfu", quoted("fw.dfu")}});
        },
        "No 917 FW file\n#[1-65]"},
    {"NWP file missing", [](TestCard& c) { c.write_package({{"updater_sil_radio_fw", quoted("nwp.rps")}}); },
        "No NWP FW file\n#[1-75]"},
    {"resources file missing", [](TestCard& c) { fs::remove(c.package() / "res.tar"); },
        "No Resources file\n#[1-90]"},
    {"DFU CRC mismatch in 1000 bytes",
        [](TestCard& c) {
            auto image = sized_image(c, 1000);
            // Byte 400 lies in the element data, which starts at 293. The next case flips the same
            // bit and differs only in file size, 1000 against 1024 bytes, with a different
            // expected status.
            image[400] ^= 1;
            write_bytes(c.package() / "fw.dfu", image);
        },
        "DFU file read error\n#[2-51]"},
    {"DFU CRC mismatch in 1024 bytes",
        [](TestCard& c) {
            auto image = sized_image(c, 1024);
            image[400] ^= 1;
            write_bytes(c.package() / "fw.dfu", image);
        },
        "DFU file CRC mismatch\n#[2-100]"},
    {"DFU product of another device",
        [](TestCard& c) {
            write_bytes(c.package() / "fw.dfu",
                dfuse_pack(c.root / "dfu", {{kFlashBase, random_bytes(715, 8)}}, "0x0483:0xdf12"));
        },
        "DFU file CRC mismatch\n#[2-100]"},
    {"DFU device 0x0000 as dfuse-pack writes it",
        [](TestCard& c) {
            write_bytes(c.package() / "fw.dfu",
                dfuse_pack(c.root / "dfu", {{kFlashBase, random_bytes(715, 8)}}, "0x0483:0xdf11", 0x0000));
        },
        "DFU file CRC mismatch\n#[2-100]"},
    {"DFU version 0x0100",
        [](TestCard& c) {
            write_bytes(c.package() / "fw.dfu",
                dfuse_pack(c.root / "dfu", {{kFlashBase, random_bytes(715, 8)}}, "0x0483:0xdf11", 0xFFFF, 0x0100));
        },
        "DFU file CRC mismatch\n#[2-100]"},
    {"DfuSe signature broken",
        [](TestCard& c) {
            auto image = sized_image(c, 1024);
            image[0] = 'X';
            // The CRC is computed again, so the broken signature is the only fault.
            dfuse_fix_crc(image);
            write_bytes(c.package() / "fw.dfu", image);
        },
        "DFU file CRC mismatch\n#[2-100]"},
    {"file longer than its image size",
        [](TestCard& c) {
            auto image = sized_image(c, 1023);
            // One zero byte goes in before the 16-byte suffix, so the 1023-byte image becomes a
            // 1024-byte file, one byte longer than its header states.
            image.insert(image.end() - 16, 0);
            dfuse_fix_crc(image);
            write_bytes(c.package() / "fw.dfu", image);
        },
        "DFU file CRC mismatch\n#[2-100]"},
    {"misaligned element",
        [](TestCard& c) {
            // 0x100 past the base, inside page 0.
            write_bytes(c.package() / "fw.dfu", dfuse_pack(c.root / "dfu", {{0x08000100, random_bytes(100, 9)}}));
        },
        "Flash write error\n#[3-0]"},
    {"element beyond page 255",
        [](TestCard& c) {
            // 0x200000 past the base is 256 pages of 8192 bytes.
            write_bytes(c.package() / "fw.dfu", dfuse_pack(c.root / "dfu", {{0x08200000, random_bytes(100, 9)}}));
        },
        "Flash write error\n#[3-0]"},
    {"element across the end of flash",
        [](TestCard& c) {
            // It starts 8192 bytes before the end of flash at 0x08400000, but its 16384 bytes run
            // to 0x08402000.
            write_bytes(c.package() / "fw.dfu", dfuse_pack(c.root / "dfu", {{0x083FE000, random_bytes(16384, 9)}}));
        },
        "Flash write error\n#[3-0]"},
    {"element across the start of flash",
        [](TestCard& c) {
            // It starts 8192 bytes below the base and ends at 0x08002000.
            write_bytes(c.package() / "fw.dfu", dfuse_pack(c.root / "dfu", {{0x07FFE000, random_bytes(16384, 9)}}));
        },
        "Flash write error\n#[3-0]"},
    {"element whose end wraps in 32 bits",
        [](TestCard& c) {
            // dfuse-pack cannot write a size beyond the file: patch its header.
            auto image = dfuse_pack(c.root / "dfu", {{0x08000000, random_bytes(16, 9)}});
            uint32_t size = 0xF8000000u + 0x2000; // 0x08000000 + size wraps to 0x00002000
            // The element size field follows the 4-byte address in the element header at 285.
            for(int i = 0; i < 4; i++) image[285 + 4 + i] = (uint8_t)(size >> (8 * i));
            dfuse_fix_crc(image);
            write_bytes(c.package() / "fw.dfu", image);
        },
        "Flash write error\n#[3-0]"},
    // Faults found only at the second element, or past the first one, must
    // stop the stage before the first element is written.
    {"second element runs past the end of the file",
        [](TestCard& c) {
            write_bytes(c.package() / "fw.dfu", two_elements(c, kFlashBase + 0x4000, [](std::vector<uint8_t>& image) {
                // 117 is the 100 bytes held plus the 16-byte suffix plus one, so the element
                // reaches one byte past the end of the file.
                put32(image, kSecondElementAt + 4, 100 + 17);
            }));
        },
        "Flash write error\n#[3-0]"},
    {"second element not page-aligned",
        [](TestCard& c) { write_bytes(c.package() / "fw.dfu", two_elements(c, kFlashBase + 0x4100)); },
        "Flash write error\n#[3-0]"},
    {"second element beyond page 255",
        [](TestCard& c) { write_bytes(c.package() / "fw.dfu", two_elements(c, 0x08200000)); },
        "Flash write error\n#[3-0]"},
    {"more targets announced than held",
        [](TestCard& c) {
            write_bytes(c.package() / "fw.dfu", two_elements(c, kFlashBase + 0x4000, [](std::vector<uint8_t>& image) {
                // The file holds a single target.
                image[kTargetsAt] = 2;
            }));
        },
        "Flash write error\n#[3-0]"},
    {"more elements announced than held",
        [](TestCard& c) {
            write_bytes(c.package() / "fw.dfu", two_elements(c, kFlashBase + 0x4000, [](std::vector<uint8_t>& image) {
                // The first target holds two elements.
                put32(image, kElementsAt, 3);
            }));
        },
        "Flash write error\n#[3-0]"},
    {"broken resources archive",
        [](TestCard& c) {
            auto archive = read_bytes(c.package() / "res.tar");
            archive.resize(512 + 100); // a header, then the data ends
            write_bytes(c.package() / "res.tar", archive);
        },
        "SD unpack error\n#[11-"},
    // The archive cannot replace the files that drive the update, under any
    // name the card takes for them.
    {"resources replacing the pointer file", resources_with(".sys_update.txt"), "SD unpack error\n#[11-",
        control_files_kept},
    {"resources replacing the session file, spelt otherwise", resources_with(".UPDATE_Session.json. "),
        "SD unpack error\n#[11-", control_files_kept},
};

// gtest prints a case through this in its messages, showing the name instead of the struct's
// bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UpdateFailureTest, ShowsTheErrorAndKeepsTheSession) {
    const FailureCase& c = GetParam();
    // The case's index in kCases names its card folder, so no two cases share one.
    TestCard card(std::string("failure_") + std::to_string(&c - kCases));
    good_package(card);
    c.break_package(card);
    // The session is written after the break, so every case starts its run with a session file in
    // place.
    card.write_session(true, true, true, true);
    if(c.check_card) {
        // Taken before the image is made, so they hold what the package left for
        // control_files_kept to compare.
        fs::copy_file(card.ext() / ".sys_update.txt", card.root / "pointer_before");
        fs::copy_file(card.ext() / ".update_session.json", card.root / "session_before");
    }

    card.make_image();
    update_runner::UpdateRunOptions options;
    options.state_dir = card.root.string();
    options.card_image = card.image().string();
    options.debug_log = true;
    options.echo_console = std::getenv("UPDATE_TEST_LOG") != nullptr;
    auto result = update_runner::run_update(options);
    // Brings the card's content back from the image, so the checks below read what the run left.
    card.take_back_image();
    // Reset before any ASSERT below can end the test, so a case's flash settings, such as the OTP
    // target, never carry into the next case.
    host::flash_model_settings() = {};

    EXPECT_FALSE(result.completed);
    // Any stop other than Reset means the board kept running after the error.
    EXPECT_NE(result.reason, host::StopReason::Reset);
    ASSERT_FALSE(result.reports.empty());
    EXPECT_EQ(result.reports.back().stage, UpdateExecutorTaskStageError);
    // rfind at position 0 only matches at the start, so this is a prefix check.
    EXPECT_EQ(result.final_status.rfind(c.status, 0), 0u) << "got: " << result.final_status;
    EXPECT_TRUE(fs::exists(card.ext() / ".update_session.json"));
    if(c.check_card) c.check_card(card);

    // Failures before the first page is programmed leave flash untouched:
    // not a page erased, every byte still 0xFF.
    const std::string status = c.status;
    const size_t code = status.find("#[");
    ASSERT_NE(code, std::string::npos);
    // stoi stops at the '-': "#[2-100]" gives 2 and "#[11-" gives 11.
    const int stage = std::stoi(status.substr(code + 2));
    // Six characters cover "#[3-0]" exactly, so "#[3-05]" would not match.
    if(stage <= 2 || status.compare(code, 6, "#[3-0]") == 0) {
        const auto counts = read_bytes(card.root / "flash_erase_counts.bin");
        // Each erase counter byte must still be zero.
        EXPECT_EQ(std::count(counts.begin(), counts.end(), 0), (long)counts.size()) << "pages were erased";
        const auto flash = card.flash(kFlashBase, 4u << 20);
        EXPECT_EQ(std::count(flash.begin(), flash.end(), 0xFF), (long)flash.size()) << "flash was programmed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateFailureTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        // gtest names take only letters, digits and underscores: "917 FW file missing" becomes
        // "917_FW_file_missing".
        std::string name = info.param.name;
        for(char& ch : name) {
            if(!isalnum((unsigned char)ch)) ch = '_';
        }
        return name;
    });

} // namespace
