// The USB PD sink inside the power service, against USB-C source models on
// the cable of the desktop board: fixed and PPS contracts, the charger's
// input current limit, answers to the source's messages, hard resets,
// Type-C-only and rejecting sources, detaching, and malformed messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "power_fixture.h"
#include "models/ucpd/ucpd_model.h"
#include "models/ucpd/usbc_source.h"
#include "vora/core/kernel.h"

using namespace power_test;
using host::UsbcSource;
using host::UsbcSourceOptions;
using Behaviour = host::UsbcSourceOptions::Behaviour;

namespace {

// Control message types. Together with the data types below, these show why of_type needs the data
// flag as well as the type: 4 is Reject as control but Sink_Capabilities as data, and 1 is GoodCRC
// as control but Source_Capabilities as data.
constexpr uint8_t kGetSinkCap = 8, kSoftReset = 13, kNotSupported = 16, kReject = 4;
constexpr uint8_t kRequest = 2, kSinkCaps = 4, kVendor = 15;

// The PDO list is kept in offer order, so the first PDO is position 1 in requests. revision is the
// raw 2-bit header value: 2 is PdRevision30 and 1 is PdRevision20.
UsbcSourceOptions source_options(std::vector<uint32_t> pdos, uint8_t revision = 2) {
    UsbcSourceOptions options;
    options.pdos = std::move(pdos);
    options.revision = revision;
    return options;
}

uint32_t fixed(uint32_t mv, uint32_t ma) {
    return UsbcSourceOptions::fixed_pdo(mv, ma);
}

uint32_t pps(uint32_t min_mv, uint32_t max_mv, uint32_t ma) {
    return UsbcSourceOptions::pps_pdo(min_mv, max_mv, ma);
}

constexpr uint8_t kSourceCaps = 1;

// Builds a raw header for send_raw in the layout pd_header_decode reads. The revision field is 2
// and the message id 5, and objects is masked to three bits. For example, header(kGetSinkCap, 0,
// false) is 0x0A88.
uint16_t header(uint8_t type, uint8_t objects, bool source_roles = true, bool extended = false) {
    // With source_roles, bits 5 and 8 mark a DFP source. Without them, pd_msg_parse_sop0 drops the
    // message unanswered.
    const uint16_t roles = source_roles ? (1U << 5) | (1U << 8) : 0;
    return (uint16_t)(type | roles | (2U << 6) | (5U << 9) | ((objects & 7U) << 12) | (extended ? 1U << 15 : 0));
}

// The header goes in front low byte first, as pd_get16 reads it, so 0x0A88 becomes 0x88 then 0x0A.
std::vector<uint8_t> with_header(uint16_t value, std::vector<uint8_t> rest) {
    rest.insert(rest.begin(), {(uint8_t)value, (uint8_t)(value >> 8)});
    return rest;
}

// The sink's messages of one type.
std::vector<host::PdWireMessage> of_type(const UsbcSource& source, uint8_t type, bool is_data) {
    std::vector<host::PdWireMessage> out;
    for(const auto& m : source.received()) {
        if(m.type == type && m.is_data == is_data) out.push_back(m);
    }
    return out;
}

// Runs body with the source plugged in and the charger charging from it.
host::testing::RunResult with_source(UsbcSourceOptions options, const std::function<void(Context&, UsbcSource&)>& body) {
    return run_power([&](Context& c) {
        UsbcSource source(options);
        source.plug();
        // A failing ASSERT inside body returns only from body, so unplug still runs and the next
        // case starts detached.
        body(c, source);
        source.unplug();
    });
}

} // namespace

// The first request takes position 1 at 5 V, and a 9 V contract at position 2 follows without any
// call here. The fixed 9 V supply beats the PPS range that also covers 9 V because pd_send_request
// tries fixed supplies first.
TEST(PowerUsbPd, NegotiatesFiveThenNineVoltsFromFixedSupplies) {
    const auto result = with_source(
        source_options({fixed(5000, 3000), fixed(9000, 3000), pps(3300, 11000, 3000)}),
        [](Context& c, UsbcSource& source) {
            vora_delay_ms(4000);
            ASSERT_EQ(source.contracts().size(), 2u);
            EXPECT_EQ(source.contracts()[0].voltage_mv, 5000u);
            EXPECT_EQ(source.contracts()[0].position, 1);
            EXPECT_EQ(source.contracts()[1].voltage_mv, 9000u);
            EXPECT_EQ(source.contracts()[1].current_ma, 3000u);
            EXPECT_EQ(source.contracts()[1].position, 2); // the fixed supply wins over PPS
            const auto requests = of_type(source, kRequest, true);
            ASSERT_EQ(requests.size(), 2u);
            // Object 1, USB communications capable, no suspend, 3 A in both current fields.
            EXPECT_EQ(requests[0].objects.at(0), (1U << 28) | (1U << 25) | (1U << 24) | (300U << 10) | 300U);
            // Only the second request's object position is checked: bits 31-28 hold 2.
            EXPECT_EQ(requests[1].objects.at(0) >> 28, 2u);
            EXPECT_EQ(c.charger.reg16(0x06), 300); // 3000 mA input limit
            PowerPdInfo info = {};
            power_get_pd_info(c.power, &info);
            EXPECT_EQ(info.voltage_set, 9000u);
            // cap_number counts all three supplies, and cap_id is the accepted position 2. The PPS
            // entry keeps its message position 3 although it sits at index 2.
            EXPECT_EQ(info.cap_number, 3);
            EXPECT_EQ(info.cap_id, 2);
            EXPECT_EQ(info.cap[2].pdo_id, 3);
            EXPECT_FALSE(info.cap[2].is_fixed);
            EXPECT_EQ(info.cap[2].voltage_min, 3300u);
            // handle_start sends one hard reset when it finds the line attached at start, and no
            // further resets may follow.
            EXPECT_EQ(source.hard_resets_received(), 1u); // the one that starts negotiation
        });
    EXPECT_NE(result.console.find("Initializing USB PD"), std::string::npos) << result.console;
    EXPECT_NE(result.console.find("USB PD Mode: 5.000V 3.000A"), std::string::npos);
    EXPECT_NE(result.console.find("PD Capabilities: 3 (default 3.000A)"), std::string::npos);
    EXPECT_NE(result.console.find("[1] fixed 5.000V 3.000A"), std::string::npos);
    EXPECT_NE(result.console.find("[3] PPS 3.300-11.000V 3.000A"), std::string::npos);
    EXPECT_NE(result.console.find("USB PD Mode: 9.000V 3.000A"), std::string::npos);
}

// No fixed 9 V supply is offered, so the second request goes to the PPS range at position 2.
TEST(PowerUsbPd, KeepsAPpsContractAliveEveryTenSeconds) {
    const auto result = with_source(
        source_options({fixed(5000, 3000), pps(3300, 11000, 3000)}), [](Context& c, UsbcSource& source) {
            vora_delay_ms(3000);
            const auto first = of_type(source, kRequest, true);
            ASSERT_EQ(first.size(), 2u);
            const uint32_t rdo = first[1].objects.at(0);
            EXPECT_EQ(rdo >> 28, 2u);
            EXPECT_EQ((rdo >> 9) & 0xFFF, 450u); // 9000 mV in 20 mV units
            EXPECT_EQ(rdo & 0x7F, 60u);          // 3000 mA in 50 mA units
            // Each PPS request restarts the 10 s one-shot keep-alive timer, so 42 more seconds
            // bring four renewals: 2 + 4 = 6 requests.
            vora_delay_ms(42000);
            // Renewed four times; the source's 15 s timeout never struck.
            EXPECT_EQ(of_type(source, kRequest, true).size(), 6u);
            EXPECT_EQ(source.hard_resets_received(), 1u);
            EXPECT_EQ(c.charger.reg16(0x06), 300);
        });
    // A PS_RDY that answers a renewal is not reported.
    EXPECT_EQ(count(result.console, "USB PD Mode: 9.000V"), 1u) << result.console;
}

// Runs once per source revision. Field 2 (3.0) expects Not_Supported and field 1 (2.0) expects
// Reject, as pd_send_not_supported chooses.
TEST(PowerUsbPd, AnswersGetSinkCapAndRefusesTheRest) {
    const struct {
        uint8_t revision;
        uint8_t refusal;
    } cases[] = {{2, kNotSupported}, {1, kReject}};
    for(const auto& item : cases) {
        const auto result = with_source(
            source_options({fixed(5000, 3000), fixed(9000, 2000)}, item.revision), [&](Context&, UsbcSource& source) {
                vora_delay_ms(3000);
                ASSERT_EQ(source.contracts().size(), 2u);
                source.send_control(kGetSinkCap);
                vora_delay_ms(100);
                const auto caps = of_type(source, kSinkCaps, true);
                ASSERT_EQ(caps.size(), 1u);
                // The answer must be PD_SINK_PDO_5V then PD_SINK_PDO_9V, with the source's
                // revision in its header.
                EXPECT_EQ(caps[0].objects, (std::vector<uint32_t>{0x0401912C, 0x0402D12C}));
                EXPECT_EQ(caps[0].revision, item.revision);
                // Soft_Reset falls into the default control branch and the vendor message into the
                // data branch. Each draws one refusal, so two in all.
                source.send_control(kSoftReset);
                vora_delay_ms(100);
                source.send_data(kVendor, {0xFF008001});
                vora_delay_ms(100);
                EXPECT_EQ(of_type(source, item.refusal, false).size(), 2u) << (int)item.revision;
            });
        EXPECT_NE(result.console.find("Unsupported control msg 13"), std::string::npos) << result.console;
        EXPECT_NE(result.console.find("Unsupported data msg 15"), std::string::npos);
    }
}

// The hard reset count is incremented before it is compared with kHardResetsBeforeFallback (2), so
// the third reset detaches PD reception. rp_level 2 then leaves 1500 mA, register 150.
TEST(PowerUsbPd, ThreeHardResetsFallBackToTheTypeCCurrent) {
    UsbcSourceOptions options = source_options({fixed(5000, 3000), fixed(9000, 3000)});
    options.behaviour = Behaviour::HardResetAll;
    options.rp_level = 2;
    const auto result = with_source(options, [](Context& c, UsbcSource& source) {
        vora_delay_ms(5000);
        EXPECT_EQ(source.requests(), 3u);
        EXPECT_TRUE(source.contracts().empty());
        EXPECT_EQ(c.charger.reg16(0x06), 150); // 1500 mA from Rp
        PowerPdInfo info = {};
        power_get_pd_info(c.power, &info);
        EXPECT_EQ(info.cap_number, 0);
        EXPECT_EQ(info.passive_mode_current, 1500u);
    });
    EXPECT_EQ(count(result.console, "[UsbPD] \x1b[0mHRST"), 3u) << result.console;
    EXPECT_EQ(count(result.console, "Fallback to passive mode"), 1u);
    // report_passive runs once at attachment and again at the fallback, so the 5 V 1.5 A report
    // appears at least twice.
    EXPECT_GE(count(result.console, "USB PD Mode: 5.000V 1.500A"), 2u);
}

// Whether the source never speaks PD, rejects every request or stays silent, only its Rp level
// sets the limit. Levels 1, 2 and 3 give 500, 1500 and 3000 mA, that is 50, 150 and 300 in the
// register.
TEST(PowerUsbPd, SourcesWithoutAContractLeaveTheTypeCCurrent) {
    const struct {
        Behaviour behaviour;
        uint8_t rp_level;
        uint16_t limit; // register units of 10 mA
    } cases[] = {
        {Behaviour::TypeCOnly, 2, 150},
        {Behaviour::TypeCOnly, 1, 50},
        {Behaviour::RejectAll, 3, 300},
        {Behaviour::Silent, 3, 300},
    };
    for(const auto& item : cases) {
        UsbcSourceOptions options = source_options({fixed(5000, 3000), fixed(9000, 3000)});
        options.behaviour = item.behaviour;
        options.rp_level = item.rp_level;
        with_source(options, [&](Context& c, UsbcSource& source) {
            vora_delay_ms(4000);
            EXPECT_TRUE(source.contracts().empty());
            EXPECT_EQ(c.charger.reg16(0x06), item.limit) << (int)item.behaviour;
        });
    }
}

// Unplugging makes cc_line 0, so report_passive reports the 500 mA default, register 50. The
// second source's 2 A supplies then give 200, and its 15 V supply is never asked for.
TEST(PowerUsbPd, DetachingReportsTheDefaultCurrentAndReattachingNegotiatesAgain) {
    const auto result = run_power([](Context& c) {
        UsbcSource source(source_options({fixed(5000, 3000), fixed(9000, 3000)}));
        source.plug();
        vora_delay_ms(3000);
        ASSERT_EQ(source.contracts().size(), 2u);
        source.unplug();
        vora_delay_ms(2000);
        EXPECT_EQ(c.charger.reg16(0x06), 50);
        UsbcSource second(source_options({fixed(5000, 2000), fixed(9000, 2000), fixed(15000, 2000)}));
        second.plug();
        vora_delay_ms(3000);
        ASSERT_EQ(second.contracts().size(), 2u);
        EXPECT_EQ(second.contracts()[1].voltage_mv, 9000u);
        EXPECT_EQ(c.charger.reg16(0x06), 200);
        second.unplug();
    });
    EXPECT_NE(result.console.find("USB PD Mode: 5.000V 0.500A"), std::string::npos) << result.console;
}

// Of six raw messages, only the extended one may draw an answer, a Not_Supported. The others fail
// the size bounds, the length check against nb_objects, or the role filter in pd_msg_parse_sop0.
TEST(PowerUsbPd, MalformedMessagesAreIgnoredWithoutOverrun) {
    const auto result = with_source(
        source_options({fixed(5000, 3000), fixed(9000, 3000)}), [](Context&, UsbcSource& source) {
            vora_delay_ms(3000);
            ASSERT_EQ(source.contracts().size(), 2u);
            const size_t before = source.received().size();
            const std::vector<std::vector<uint8_t>> messages = {
                // Get_Sink_Cap whose header claims two objects but carries one.
                with_header(header(kGetSinkCap, 2), {1, 2, 3, 4}),
                // A header with the roles of a sink: neither acknowledged nor handled.
                with_header(header(kGetSinkCap, 0, false), {}),
                // Forty bytes: more than any message can hold.
                with_header(header(kSourceCaps, 7), std::vector<uint8_t>(38, 0xA1)),
                // One byte: not even a header.
                {0xA8},
                // Source_Capabilities declaring seven objects with only two present.
                with_header(header(kSourceCaps, 7), {0x2C, 0x91, 0x01, 0x00, 0x2C, 0xD1, 0x02, 0x00}),
                // Extended message.
                with_header(header(kGetSinkCap, 0, true, true), {0, 0}),
            };
            for(const auto& message : messages) {
                source.send_raw(message);
                vora_delay_ms(10);
            }
            vora_delay_ms(200);
            ASSERT_EQ(source.received().size(), before + 1);
            EXPECT_EQ(source.received().back().type, kNotSupported);
            // The sink still answers afterwards.
            source.send_control(kGetSinkCap);
            vora_delay_ms(100);
            EXPECT_EQ(of_type(source, kSinkCaps, true).size(), 1u);
            // The seven-object Source_Capabilities fails the length check, so the table is not
            // replaced and no new request or contract follows.
            EXPECT_EQ(source.contracts().size(), 2u);
        });
    // The bad-length messages must leave at least three "Malformed message" lines: the two-object,
    // one-byte and seven-object ones.
    EXPECT_NE(result.console.find("Rx error"), std::string::npos) << result.console;
    EXPECT_NE(result.console.find("Unsupported ext msg 8"), std::string::npos);
    EXPECT_GE(count(result.console, "Malformed message"), 3u);
}

TEST(PowerUsbPd, CapabilitiesKeepFixedAndPpsSuppliesWithTheirPositions) {
    // A battery supply between them is skipped; currents above 3 A are capped.
    const uint32_t battery_pdo = (1U << 30) | (420U << 20) | (60U << 10) | 100U;
    // pd_pdo_decode caps both 5000 mA supplies at 3000 mA. The PPS entry keeps position 3 although
    // it is stored at index 1.
    with_source(source_options({fixed(5000, 5000), battery_pdo, pps(3300, 11000, 5000)}),
                [](Context& c, UsbcSource& source) {
                    vora_delay_ms(3000);
                    PowerPdInfo info = {};
                    power_get_pd_info(c.power, &info);
                    ASSERT_EQ(info.cap_number, 2);
                    EXPECT_EQ(info.cap[0].pdo_id, 1);
                    EXPECT_TRUE(info.cap[0].is_fixed);
                    EXPECT_EQ(info.cap[0].voltage_max, 5000u);
                    EXPECT_EQ(info.cap[0].current_max, 3000u);
                    EXPECT_EQ(info.cap[1].pdo_id, 3);
                    EXPECT_FALSE(info.cap[1].is_fixed);
                    EXPECT_EQ(info.cap[1].voltage_min, 3300u);
                    EXPECT_EQ(info.cap[1].voltage_max, 11000u);
                    EXPECT_EQ(info.cap[1].current_max, 3000u);
                    const auto requests = of_type(source, kRequest, true);
                    ASSERT_EQ(requests.size(), 2u);
                    // No fixed 9 V supply exists, so the second pass of pd_send_request picks the
                    // PPS range at position 3.
                    EXPECT_EQ(requests[1].objects.at(0) >> 28, 3u);
                    EXPECT_EQ(info.voltage_set, 9000u);
                    EXPECT_EQ(c.charger.reg16(0x06), 300);
                });
}

// Revision field 1 is 2.0. Every header the sink sends must carry the sink and UFP roles and no
// extended bit, and its length must match its object count.
TEST(PowerUsbPd, TransmittedHeadersCarryTheSinkRolesAndCountedIds) {
    with_source(source_options({fixed(5000, 3000), fixed(9000, 3000)}, 1), [](Context&, UsbcSource& source) {
        vora_delay_ms(3000);
        source.send_control(kGetSinkCap);
        vora_delay_ms(100);
        const auto& sent = host::UcpdModel::instance().sent();
        ASSERT_FALSE(sent.empty());
        uint8_t expected_id = 0;
        for(const auto& bytes : sent) {
            ASSERT_GE(bytes.size(), 2u);
            const uint16_t h = (uint16_t)(bytes[0] | bytes[1] << 8);
            EXPECT_EQ((h >> 8) & 1, 0) << "power role sink";
            EXPECT_EQ((h >> 5) & 1, 0) << "data role UFP";
            EXPECT_EQ((h >> 6) & 3, 1) << "the source's revision 2.0";
            EXPECT_EQ(h >> 15, 0);
            EXPECT_EQ(bytes.size(), 2u + 4u * ((h >> 12) & 7));
            if((h & 0x1F) == 1 && ((h >> 12) & 7) == 0) continue; // GoodCRC carries the source's id
            // The sink's other messages use tx_msg_id, which advances modulo 8 only when the
            // source's GoodCRC arrives.
            EXPECT_EQ((h >> 9) & 7, expected_id);
            expected_id = (uint8_t)((expected_id + 1) & 7);
        }
        EXPECT_EQ(expected_id, 3); // two requests and the sink capabilities
    });
}

// Rp on one line attaches on that line. Line value 3 puts Rp on both lines, which cc_line_rule
// treats as detached: no contract, and the 500 mA default.
TEST(PowerUsbPd, TheAttachedLineDecidesAndRpOnBothLinesIsNoAttachment) {
    const struct {
        uint8_t line;
        bool negotiates;
        uint16_t limit;
    } cases[] = {{1, true, 300}, {2, true, 300}, {3, false, 50}};
    for(const auto& item : cases) {
        UsbcSourceOptions options = source_options({fixed(5000, 3000), fixed(9000, 3000)});
        options.cc_line = item.line;
        with_source(options, [&](Context& c, UsbcSource& source) {
            vora_delay_ms(3000);
            EXPECT_EQ(source.contracts().size(), item.negotiates ? 2u : 0u) << (int)item.line;
            EXPECT_EQ(c.charger.reg16(0x06), item.limit) << (int)item.line;
        });
    }
}

// 20 V matches no fixed supply and no PPS range, so pd_send_request returns false and sends
// nothing. 15 V picks position 3, whose 2000 mA gives register 200.
TEST(PowerUsbPd, RequestsOfOtherThreadsPickAFittingSupplyOrNone) {
    with_source(source_options({fixed(5000, 3000), fixed(9000, 3000), fixed(15000, 2000)}),
                [](Context& c, UsbcSource& source) {
                    vora_delay_ms(3000);
                    ASSERT_EQ(source.contracts().size(), 2u);
                    power_pd_request(c.power, 20000); // nothing fits: nothing is sent
                    vora_delay_ms(500);
                    EXPECT_EQ(of_type(source, kRequest, true).size(), 2u);
                    power_pd_request(c.power, 15000);
                    vora_delay_ms(500);
                    ASSERT_EQ(source.contracts().size(), 3u);
                    EXPECT_EQ(source.contracts()[2].voltage_mv, 15000u);
                    EXPECT_EQ(source.contracts()[2].current_ma, 2000u);
                    EXPECT_EQ(c.charger.reg16(0x06), 200);
                });
}

// discard_next drops the Sink_Capabilities transmission. The second Get_Sink_Cap is answered only
// if send can take tx_idle_sem again, so a lost transmission must not leave the semaphore held.
TEST(PowerUsbPd, ADiscardedTransmissionFreesTheTransmitter) {
    with_source(source_options({fixed(5000, 3000), fixed(9000, 3000)}), [](Context&, UsbcSource& source) {
        vora_delay_ms(3000);
        host::UcpdModel::instance().discard_next(1);
        source.send_control(kGetSinkCap);
        vora_delay_ms(100);
        EXPECT_TRUE(of_type(source, kSinkCaps, true).empty());
        // The source asks again: the sink can still send.
        source.send_control(kGetSinkCap);
        vora_delay_ms(100);
        EXPECT_EQ(of_type(source, kSinkCaps, true).size(), 1u);
    });
}
