// Battery calibration: the built-in curves, files made here by a writer of
// their own, every way a file can be refused, and the charge estimate against
// a nearest-point search done independently on the decoded curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "services/power/bat_cal/power_bat_cal.h"
#include "testing/board_fixture.h"
#include "vora/core/log.h"

using host::testing::run_on_board;

namespace {

using Curves = std::vector<std::vector<uint16_t>>;

// Little-endian, low byte first, as the header fields and the uint16 curve points require.
void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back((uint8_t)value);
    out.push_back((uint8_t)(value >> 8));
}

// The defaults form a valid header, so each refusal case overrides a single field. A
// percent_points or current_points of -1 writes the count taken from the curves, and any other
// value declares a count that may disagree with the curves written.
struct FileLayout {
    std::string signature = "zelbcal";
    uint8_t version = 0;
    uint16_t tolerance = 5;
    uint16_t current_range = 2000;
    int percent_points = -1; // -1: taken from the curves
    int current_points = -1;
};

// Writes a ".bat_cal" image from curves in millivolts.
std::vector<uint8_t> make_file(const Curves& curves, FileLayout layout = {}) {
    // The 7 signature bytes, the version byte and four uint16 fields make 16 bytes, the
    // POWER_BAT_CAL_HEADER_SIZE; a signature of another length would shift every later field.
    std::vector<uint8_t> out(layout.signature.begin(), layout.signature.end());
    out.push_back(layout.version);
    put16(out, layout.tolerance);
    put16(out, layout.current_range);
    put16(out, (uint16_t)(layout.percent_points >= 0 ? layout.percent_points : (int)curves[0].size()));
    put16(out, (uint16_t)(layout.current_points >= 0 ? layout.current_points : (int)curves.size()));
    for(const auto& curve : curves) {
        const size_t n = curve.size();
        put16(out, curve[0]);
        put16(out, curve[1]);
        // Inner points are stored as int8 steps, so a step outside -128..127 would wrap; kSmall
        // keeps its inner steps at 110 mV. Each curve takes n + 4 bytes: 4 for the first two
        // points, n - 4 steps and 4 for the last two.
        for(size_t p = 2; p < n - 2; p++) out.push_back((uint8_t)(int8_t)(curve[p] - curve[p - 1]));
        put16(out, curve[n - 2]);
        put16(out, curve[n - 1]);
    }
    return out;
}

// In-memory byte source; at is the read cursor and only moves forward.
struct Memory {
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

uint64_t memory_size(void* context) {
    return ((Memory*)context)->bytes.size();
}

size_t memory_read(void* context, void* buffer, size_t size) {
    auto* memory = (Memory*)context;
    // Returns fewer bytes than asked near the end and 0 once exhausted; this short read is how a
    // truncated image reaches the parser.
    const size_t n = std::min(size, memory->bytes.size() - memory->at);
    if(n) memcpy(buffer, memory->bytes.data() + memory->at, n);
    memory->at += n;
    return n;
}

PowerBatCalibration* parse(const std::vector<uint8_t>& bytes) {
    // The Memory object lives only for this call, so the source must not outlive the parse.
    Memory memory{bytes};
    const PowerBatCalSource source = {memory_size, memory_read, &memory};
    // The path only labels log lines; the refusal test matches messages that contain it.
    return power_bat_calibration_parse(&source, "/bkp/test.bat_cal");
}

// The test's own reading of packed curves.
Curves decode(const PowerBatCalibration* cal) {
    Curves curves;
    const size_t n = cal->percent_points;
    for(size_t c = 0; c < cal->current_points; c++) {
        // Curve c starts at c * (n + 4). Bytes d[0..3] hold points 0 and 1, d[4..n-1] hold the
        // steps for points 2..n-3, and d[n..n+3] hold the last two points.
        const uint8_t* d = cal->curves + c * (n + 4);
        std::vector<uint16_t> mv(n);
        mv[0] = (uint16_t)(d[0] | d[1] << 8);
        mv[1] = (uint16_t)(d[2] | d[3] << 8);
        // The int8 cast sign-extends each step, so falling steps decode as well as rising ones.
        for(size_t p = 2; p < n - 2; p++) mv[p] = (uint16_t)(mv[p - 1] + (int8_t)d[4 + p - 2]);
        mv[n - 2] = (uint16_t)(d[n + 0] | d[n + 1] << 8);
        mv[n - 1] = (uint16_t)(d[n + 2] | d[n + 3] << 8);
        curves.push_back(mv);
    }
    return curves;
}

// Nearest point (first of equals) on the band the current falls in.
int expected_charge(const Curves& curves, int range, int mv, int ma) {
    // Above 1 mA the voltage is lowered by 10 mV before the search; exactly 1 mA is left as is, a
    // boundary the built-in test checks.
    if(ma > 1) mv -= 10;
    const int count = (int)curves.size();
    // count / 2 is integer division before the conversion: 21 curves give 10.0 and 3 give 1.0.
    // Example with 21 curves and a 3000 mA range: -1650 mA gives 10 - 5.5 = 4.5, which lround
    // rounds away from zero to band 5.
    const double half = count / 2;
    int band = (int)std::lround(half + half * ma / range);
    // Currents beyond the range fall outside 0..count-1 and are clamped. For example, -5000 mA
    // gives 10 - 16.67, which rounds to -17 and is clamped to band 0.
    band = std::clamp(band, 0, count - 1);
    const auto& curve = curves[band];
    // The comparison is strict, so min_element keeps the first of equally near points, which is
    // the lower charge.
    auto best = std::min_element(curve.begin(), curve.end(), [&](int a, int b) {
        return std::abs(a - mv) < std::abs(b - mv);
    });
    const int index = (int)(best - curve.begin());
    // Integer division truncates: with 21 points, index 19 gives 95; with 6 points, index 1 gives
    // 20.
    return index * 100 / ((int)curve.size() - 1);
}

// A small family: three bands of six points.
const Curves kSmall = {
    {3000, 3200, 3310, 3420, 3800, 4000},
    {3100, 3300, 3410, 3520, 3900, 4100},
    {3300, 3500, 3610, 3720, 4050, 4200},
};

} // namespace

TEST(PowerBatCal, BuiltInCurvesCarryTheReferenceRows) {
    run_on_board([] {
        const PowerBatCalibration* cal = power_get_crude_calibration();
        EXPECT_EQ(cal->percent_points, 21);
        EXPECT_EQ(cal->current_points, 21);
        EXPECT_EQ(cal->current_range, 3000);
        EXPECT_EQ(cal->tolerance, 10);
        EXPECT_TRUE(cal->is_in_flash);
        const Curves curves = decode(cal);
        const struct {
            int curve;
            uint16_t mv[6]; // points 0, 1, 2, 18, 19, 20
        } rows[] = {
            {0, {2643, 2738, 2849, 3678, 3705, 3893}},
            {10, {3026, 3251, 3338, 4076, 4094, 4173}},
            {20, {3433, 3737, 3787, 4160, 4182, 4213}},
        };
        for(const auto& row : rows) {
            const auto& c = curves[row.curve];
            // Checks the uint16 endpoints and point 2, the first point decoded from an int8 step,
            // so both encodings are covered.
            const uint16_t got[6] = {c[0], c[1], c[2], c[18], c[19], c[20]};
            EXPECT_TRUE(std::equal(got, got + 6, row.mv)) << "curve " << row.curve;
        }
        // Every curve rises with the charge, and charging curves lie above discharging ones.
        for(size_t j = 0; j < curves.size(); j++) {
            EXPECT_TRUE(std::is_sorted(curves[j].begin(), curves[j].end())) << j;
            if(j) {
                // Strictly above the previous band at every point, not only at the ends.
                for(size_t p = 0; p < 21; p++) EXPECT_GT(curves[j][p], curves[j - 1][p]) << j << "/" << p;
            }
        }
    });
}

TEST(PowerBatCal, EstimateFollowsTheBuiltInCurves) {
    run_on_board([] {
        const PowerBatCalibration* cal = power_get_crude_calibration();
        // Zero current maps to band 10, whose point 0 is 3026 and whose point 20 is 4173. At 4100
        // mV the nearest point is 4094 (index 19), which gives 95%.
        EXPECT_EQ(power_get_battery_charge(cal, 3026, 0), 0);
        EXPECT_EQ(power_get_battery_charge(cal, 4173, 0), 100);
        EXPECT_EQ(power_get_battery_charge(cal, 4100, 0), 95);
        // A current of 1 mA is not compensated, 2 mA is (3494 lies between 3470 and 3509).
        EXPECT_EQ(power_get_battery_charge(cal, 3494, 1), 30);
        // At 2 mA the search uses 3484 mV, which is 14 mV from 3470 (index 5, 25%) against 25 mV
        // from 3509.
        EXPECT_EQ(power_get_battery_charge(cal, 3494, 2), 25);

        const Curves curves = decode(cal);
        // The currents sit around band edges. Band j is centred on (j - 10) * 300 mA, so ±150 mA
        // and 2850 mA are half-band boundaries, ±3000 mA hit the end bands, and -5000 and 3500 mA
        // lie beyond the range.
        const int currents[] = {-5000, -3000, -1650, -151, -149, -1, 0, 1, 2, 149, 151, 900, 2849, 2851, 3500};
        for(int ma : currents) {
            // A 7 mV stride crosses every curve point and the midpoints between them from below
            // and from above.
            for(int mv = 2500; mv <= 4300; mv += 7) {
                ASSERT_EQ(power_get_battery_charge(cal, mv, ma), expected_charge(curves, 3000, mv, ma))
                    << mv << " mV, " << ma << " mA";
            }
        }
    });
}

TEST(PowerBatCal, TraceLineNamesTheBandAndMarksOutOfRange) {
    const auto result = run_on_board([] {
        vora_log_set_level(VoraLogLevelTrace);
        const PowerBatCalibration* cal = power_get_crude_calibration();
        // 3500 mA maps to 10 + 11.67, which rounds to 22, past the last band 20, so the trace line
        // marks it out of range. The 10 mV charge compensation brings the search voltage to 4213,
        // the last point of band 20.
        EXPECT_EQ(power_get_battery_charge(cal, 4213 + 10, 3500), 100);
        EXPECT_EQ(power_get_battery_charge(cal, 3026, 0), 0);
    });
    EXPECT_NE(result.console.find("4213mV, 3500mA => 100% (90%..110%), Ibkt=20 (out of range), ΔmV=0"), std::string::npos)
        << result.console;
    EXPECT_NE(result.console.find("3026mV, 0mA => 0% (0%..0%), Ibkt=10, ΔmV=0"), std::string::npos);
}

TEST(PowerBatCal, LoadedFileDrivesTheEstimate) {
    const auto result = run_on_board([] {
        PowerBatCalibration* cal = parse(make_file(kSmall));
        ASSERT_NE(cal, nullptr);
        EXPECT_FALSE(cal->is_in_flash);
        EXPECT_EQ(cal->current_range, 2000);
        // The decoded curves must equal the input exactly, which checks that the parser's copy
        // keeps the packed layout.
        EXPECT_EQ(decode(cal), kSmall);
        // With h = 1, band = round(1 + ma / 2000), so ±1000 mA are the band edges and ±2000 mA
        // reach the end bands.
        const int currents[] = {-3000, -2000, -1001, -999, 0, 999, 1001, 2000, 2600};
        for(int ma : currents) {
            for(int mv = 2900; mv <= 4300; mv += 11) {
                ASSERT_EQ(power_get_battery_charge(cal, mv, ma), expected_charge(kSmall, 2000, mv, ma))
                    << mv << " mV, " << ma << " mA";
            }
        }
        // Three bands of one: h = 1, so -1000 mA rounds to band 0.5 -> 1 and 2000 mA to band 2.
        EXPECT_EQ(power_get_battery_charge(cal, 3300, 2000), 0);
        power_bat_calibration_free(cal);
    });
    // 1333 is 4000 mA over three bands and 16 is 100 over six points, both truncated.
    EXPECT_NE(result.console.find("Loaded cal: -2000mA<=I<=2000mA, Istep=1333mA, %step=16%, tol=+/-5%"),
              std::string::npos)
        << result.console;
}

// A factory file may be padded: what follows the curves is not read.
TEST(PowerBatCal, BytesAfterTheCurvesAreIgnored) {
    const std::vector<uint8_t> good = make_file(kSmall);
    for(const size_t padding : {1, 512}) {
        std::vector<uint8_t> padded = good;
        // The padding uses 0xFF, so an overread would read as large values rather than pass
        // silently as zeros.
        padded.resize(good.size() + padding, 0xFF);
        const auto result = run_on_board([&] {
            const PowerBatCalibration* plain = parse(good);
            const PowerBatCalibration* cal = parse(padded);
            ASSERT_NE(cal, nullptr) << padding;
            ASSERT_NE(plain, nullptr);
            for(int32_t mv = 2900; mv <= 4300; mv += 50) {
                // A padded and an unpadded file must give the same estimate at every voltage
                // tried.
                EXPECT_EQ(power_get_battery_charge(cal, mv, 0), power_get_battery_charge(plain, mv, 0)) << mv;
            }
            power_bat_calibration_free(cal);
            power_bat_calibration_free(plain);
        });
        EXPECT_NE(result.console.find("Loaded cal"), std::string::npos) << result.console;
    }
}

TEST(PowerBatCal, BrokenFilesAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* log;
    };
    // Each with() case differs from the valid kSmall image in one header field.
    auto with = [](FileLayout layout) { return make_file(kSmall, layout); };
    auto cut = [](std::vector<uint8_t> bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    const std::vector<uint8_t> good = make_file(kSmall);
    // The cases sit at the edges: 15 bytes is one short of the 16-byte header, three points is one
    // below the minimum of four, and 16 bytes is a full header with no curve bytes.
    const Case cases[] = {
        {"empty", {}, "Incomplete header: /bkp/test.bat_cal"},
        {"short header", cut(good, 15), "Incomplete header: /bkp/test.bat_cal"},
        {"signature", with({.signature = "zelbcaL"}), "Signature mismatch: /bkp/test.bat_cal"},
        {"version", with({.version = 1}), "Unsupported version: /bkp/test.bat_cal declares 1, we only support 0"},
        {"three points", make_file({{3000, 3100, 3200}}), "Invalid header: /bkp/test.bat_cal"},
        {"no curves", with({.current_points = 0}), "Invalid header: /bkp/test.bat_cal"},
        {"zero current range", with({.current_range = 0}), "Invalid header: /bkp/test.bat_cal"},
        {"one byte short", cut(good, good.size() - 1), "Incomplete curves: /bkp/test.bat_cal"},
        {"header only", cut(good, 16), "Incomplete curves: /bkp/test.bat_cal"},
        // (65532 + 4) wraps to 0 in 16 bits: the declared curves are huge, not empty.
        {"wrapping size", cut(with({.percent_points = 65532, .current_points = 1}), 16),
         "Incomplete curves: /bkp/test.bat_cal"},
    };
    for(const Case& c : cases) {
        const auto result = run_on_board([&] { EXPECT_EQ(parse(c.bytes), nullptr) << c.name; });
        // The match includes the tag and the colour reset that follows it, so it pins where the
        // message starts.
        EXPECT_NE(result.console.find(std::string("[PowerSoc] \x1b[0m") + c.log), std::string::npos)
            << c.name << "\n"
            << result.console;
        // No refused case may also print the success line.
        EXPECT_EQ(result.console.find("Loaded cal"), std::string::npos) << c.name;
    }
}
