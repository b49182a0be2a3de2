/*
 * Models the co-processor's UART bootloader as a state machine driven by reset events and received
 * bytes. Every answer is scheduled on the simulated clock through after(), which drops an event if
 * a reset came in between or the model went Dead, so a reset cancels everything pending. While a
 * reply is pending the state is Banner, which ignores input; the scheduled reply then sets the
 * state that listens for the next answer. Uploads go byte by byte to a fresh KermitReceiver, and
 * faults from the options are injected only on boots that faulty() selects.
 */
#include "models/siwx917/bootloader.h"

#include "sim/sim_clock.h"

namespace siwx917 {

namespace {

// Nanoseconds per millisecond; all delays below are simulated nanoseconds.
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kBootNs = 30 * kMs; // reset release to banner
constexpr uint64_t kReplyNs = 1 * kMs; // a menu answer
constexpr uint64_t kMenuAfterNs = 50 * kMs; // a notice, then the menu again

// The rate menu, in the bootloader's order.
constexpr uint32_t kRates[] = {9600, 38400, 230400, 460800, 921600, 115200};

const char* const kMainMenu =
    "\r\n"
    "1 Load Default Wireless Firmware\r\n"
    "4 Burn M4 Image\r\n"
    "B Burn Wireless Image\r\n"
    "K Select M4 Image\r\n"
    "b Change UART Baud Rate\r\n"
    "\r\n"
    "Enter Next Command\r\n";

// Lower-case only, so 'A' to 'F' count as invalid image numbers.
bool is_hex_digit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

Bootloader::Bootloader(Line line) : line_(std::move(line)) {}

Bootloader::~Bootloader() = default;

// Boots are counted from 1 in reset_released, so faulty_boots = 2 makes boots 1 and 2 show the
// fault and boot 3 behave; the default ~0u makes every boot faulty.
bool Bootloader::faulty() const {
    return stats_.boots <= options_.faulty_boots;
}

void Bootloader::print(const std::string& text) {
    transcript_ += text;
    line_.transmit(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The generation is captured now and compared when the event fires: any reset bumps generation_,
// so actions scheduled before it never run, and none run once the state is Dead.
void Bootloader::after(uint64_t delay_ns, std::function<void()> action) {
    uint64_t generation = generation_;
    sim::event_schedule_at(sim::clock_now_ns() + delay_ns, [this, generation, action = std::move(action)] {
        if(generation == generation_ && state_ != State::Dead) action();
    });
}

// The text is copied into the event, so the caller's string need not outlive the delay.
void Bootloader::print_later(uint64_t delay_ns, const std::string& text) {
    after(delay_ns, [this, text] { print(text); });
}

const std::vector<uint8_t>& Bootloader::image(ImageKind kind) const {
    return images_[kind == ImageKind::Nwp ? 0 : 1];
}

// Dropping the receiver abandons any upload in progress, and the bumped generation keeps any
// pending print or menu from appearing.
void Bootloader::reset_asserted() {
    ++generation_;
    state_ = State::Off;
    receiver_.reset();
}

void Bootloader::reset_released(bool strap_low) {
    ++generation_;
    receiver_.reset();
    // Each release starts again at 115200, whatever rate was chosen before the reset.
    rate_ = 115200;
    line_.set_rate(rate_);
    // With the strap high the model sits in Application: no output, no boot counted, every byte
    // ignored.
    if(!strap_low) {
        state_ = State::Application;
        return;
    }
    ++stats_.boots;
    state_ = State::Banner;
    // Silence leaves the state at Banner, which ignores every byte until the next reset.
    if(faulty() && options_.fault == Fault::Silence) return;
    if(faulty() && options_.fault == Fault::Garbage) {
        std::string noise;
        // A xorshift generator with a fixed seed, so every faulty boot prints the same 300 bytes.
        uint32_t x = 0x2545F491u;
        for(int i = 0; i < 300; ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            noise.push_back(static_cast<char>(x & 0xFF));
        }
        after(kBootNs, [this, noise] {
            print(noise);
            state_ = State::Dead;
        });
        return;
    }
    const std::string banner = "\r\nSiWx917 Bootloader\r\nVersion 1.4.2 (simulated)\r\n\r\nEnter 'U' to continue\r\n";
    // With a split, the cut falls just after the opening quote: the first piece ends "Enter '" and
    // the second starts "U' to continue". With split_banner_ms = 5 the pieces come at 30 ms and 35
    // ms; with no split the second event prints nothing and only opens WaitLeader.
    size_t cut = options_.split_banner_ms ? banner.find("'U'") + 1 : banner.size();
    after(kBootNs, [this, banner, cut] { print(banner.substr(0, cut)); });
    after(kBootNs + uint64_t{options_.split_banner_ms} * kMs, [this, banner, cut] {
        if(cut < banner.size()) print(banner.substr(cut));
        state_ = State::WaitLeader;
    });
}

void Bootloader::main_menu() {
    std::string menu = kMainMenu;
    // Chatter is dots with a newline as every 64th byte: 130 bytes give 63 dots, newline, 63 dots,
    // newline, 2 dots.
    for(uint32_t i = 0; i < options_.chatter_after_prompt; ++i) menu.push_back(i % 64 == 63 ? '\n' : '.');
    print(menu);
    state_ = State::Menu;
}

void Bootloader::receive(uint8_t c) {
    switch(state_) {
    case State::WaitLeader:
        if(c == 'U') {
            state_ = State::Banner; // until the menu is out
            after(kReplyNs, [this] { main_menu(); });
        }
        break;
    case State::Menu:
        menu_command(c);
        break;
    case State::RateMenu: {
        stats_.choices.push_back(std::string(1, static_cast<char>(c)));
        // Bytes below '0' wrap to a huge unsigned index and fail the range check as '6' and above
        // do; '5', for example, selects 115200.
        unsigned index = static_cast<unsigned>(c - '0');
        // A refused rate leaves rate_ unchanged: the notice comes after 1 ms and the main menu
        // after 50 ms.
        if(index >= std::size(kRates) || options_.refused_rates.count(kRates[index])) {
            state_ = State::Banner;
            print_later(kReplyNs, "\r\nBaud Rate not supported\r\n");
            after(kMenuAfterNs, [this] { main_menu(); });
            break;
        }
        // The new rate applies from the next byte on.
        rate_ = kRates[index];
        stats_.rates.push_back(rate_);
        line_.set_rate(rate_);
        state_ = State::NewRate;
        break;
    }
    case State::NewRate:
        // Other bytes at the new rate are ignored; after the echo, NewRateLeader ignores
        // everything until the menu returns at 70 ms.
        if(c == 'U') {
            // The host measures its rate on this "U"; the notice follows.
            uint8_t leader = 'U';
            line_.transmit(&leader, 1);
            state_ = State::NewRateLeader;
            print_later(20 * kMs, "\r\nBaud Rate was updated successfully!\r\n");
            after(20 * kMs + kMenuAfterNs, [this] { main_menu(); });
        }
        break;
    case State::ImageSlot: {
        stats_.choices.push_back(std::string(1, static_cast<char>(c)));
        // NWP slots take 0-f and M4 slots take 1-f, so '0' is rejected only for M4.
        bool valid = is_hex_digit(c) && !(kind_ == ImageKind::M4 && c == '0');
        state_ = State::Banner;
        if(!valid) {
            print_later(kReplyNs, "\r\nInvalid Image No\r\n");
            after(kMenuAfterNs, [this] { main_menu(); });
            break;
        }
        // Each upload gets a fresh receiver and fault counters; the upload clock starts when the
        // prompt goes out, not at the first Kermit byte.
        after(kReplyNs, [this] {
            print(kind_ == ImageKind::Nwp ? "\r\nSend NWP firmware(*.rps) " : "\r\nSend MCU firmware(*.rps) ");
            receiver_ = std::make_unique<KermitReceiver>(options_.kermit);
            data_packets_ = 0;
            fault_hits_ = 0;
            stats_.upload_start_ns = sim::clock_now_ns();
            state_ = State::Kermit;
        });
        break;
    }
    case State::Kermit:
        kermit_byte(c);
        break;
    default:
        break; // not listening, or leader bytes the menu has no use for
    }
}

void Bootloader::menu_command(uint8_t c) {
    switch(c) {
    case 'U':
    case '\r':
    case '\n':
    case 0x00:
        return; // leaders and line ends
    case 'b':
        stats_.choices.push_back("b");
        state_ = State::Banner;
        after(kReplyNs, [this] {
            std::string menu = "\r\nSelect Baud Rate\r\n";
            for(size_t i = 0; i < std::size(kRates); ++i) {
                menu += std::to_string(i) + " " + std::to_string(kRates[i]) + "\r\n";
            }
            print(menu);
            state_ = State::RateMenu;
        });
        return;
    case '4':
    case 'B':
        stats_.choices.push_back(std::string(1, static_cast<char>(c)));
        kind_ = c == 'B' ? ImageKind::Nwp : ImageKind::M4;
        state_ = State::Banner;
        after(kReplyNs, [this] {
            print(kind_ == ImageKind::Nwp ? "\r\nEnter Wireless Image No(0-f)\r\n" : "\r\nEnter M4 Image No(1-f)\r\n");
            state_ = State::ImageSlot;
        });
        return;
    default:
        // Unknown keys (and what a wrong rate makes of the host's bytes) are
        // ignored: an answer to each would keep a host that sends a leader
        // on every arrival talking for ever.
        stats_.choices.push_back(std::string(1, static_cast<char>(c)));
        return;
    }
}

// Partial packets and framing errors return early, passing on any NAK the receiver built; only a
// complete packet reaches the fault logic, which may swap or damage the reply before it goes out.
void Bootloader::kermit_byte(uint8_t c) {
    std::vector<uint8_t> reply;
    if(!receiver_->feed(c, reply)) {
        if(!reply.empty()) line_.transmit(reply.data(), reply.size());
        return;
    }
    stats_.kermit_wire_bytes = receiver_->wire_bytes();
    const KermitPacket& packet = receiver_->last_packet();
    bool hit = false;
    if(packet.type == 'D' && faulty()) {
        // The faulty packet, and the same packet sent again while repeats are left.
        if(data_packets_ == options_.fault_packet) fault_seq_ = packet.seq;
        // Resends are recognised by sequence number once a hit has happened. With fault_packet = 2
        // and fault_repeats = 1, the third Data packet is faulted once, and its resend gets the
        // receiver's own reply, which for a packet already accepted is the repeated ACK.
        const bool same = data_packets_ == options_.fault_packet || (fault_hits_ > 0 && packet.seq == fault_seq_);
        hit = same && fault_hits_ < options_.fault_repeats;
        // Resends count too, so this index keeps growing with each retry.
        data_packets_++;
    }
    if(hit) {
        fault_hits_++;
        switch(options_.fault) {
        case Fault::Nak:
            reply = KermitReceiver::make_packet('N', packet.seq, {});
            break;
        case Fault::WrongSequence:
            // An ACK for the previous sequence number, wrapping: seq 0 is answered with 63.
            reply = KermitReceiver::make_packet('Y', (packet.seq + 63) % 64, {});
            break;
        case Fault::CorruptPacket:
            // The byte before the CR is the block check; flipping its low bit keeps the ACK well
            // framed but makes its check wrong.
            reply[reply.size() - 2] ^= 0x01;
            break;
        case Fault::CutLink:
            // No reply; Dead drops every pending event and all later bytes until a reset.
            state_ = State::Dead;
            return;
        default:
            break;
        }
    }
    if(!reply.empty()) line_.transmit(reply.data(), reply.size());
    // Done follows only an accepted Break packet.
    if(receiver_->status() == KermitReceiver::Status::Done) install();
}

// The fault choice and install time are fixed now. The verdict comes after install_ms (2000 ms by
// default) or slow_install_ms, and only success copies the received file into the slot; either way
// the main menu returns 50 ms after the verdict.
void Bootloader::install() {
    stats_.upload_end_ns = sim::clock_now_ns();
    state_ = State::Installing;
    print_later(10 * kMs, "\r\nLoading...\r\n");
    bool fails = faulty() && options_.fault == Fault::InstallFails;
    uint64_t install_ns =
        uint64_t{faulty() && options_.fault == Fault::InstallSlow ? options_.slow_install_ms : options_.install_ms} * kMs;
    after(install_ns, [this, fails] {
        if(fails) {
            print("\r\nUpgradation Failed\r\n");
        } else {
            images_[kind_ == ImageKind::Nwp ? 0 : 1] = receiver_->file();
            print("\r\nUpgradation Successful\r\n");
        }
        after(kMenuAfterNs, [this] { main_menu(); });
    });
}

} // namespace siwx917
