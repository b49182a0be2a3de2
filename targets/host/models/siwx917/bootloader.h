#pragma once
// The SiWx917's UART bootloader as the desktop board sees it across the
// co-processor link. Started by releasing the reset line with the boot strap
// low, it prints its banner and menus, changes its rate on request (and
// answers the host's auto-baud "U"), takes an image with its Kermit
// receiver, installs it after a while and gives its verdict. Everything runs
// on the simulated clock. Faults are chosen by tests through the options.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "models/siwx917/kermit_receiver.h"

namespace siwx917 {

enum class Fault {
    None,
    Silence, // nothing at all after the reset
    Garbage, // noise instead of the banner
    Nak, // the Data packet number fault_packet is NAKed
    WrongSequence, // ... is ACKed with the sequence number of the one before
    CorruptPacket, // ... is ACKed with a damaged block check
    CutLink, // the link goes dead on that packet: nothing more in or out
    InstallFails, // "Upgradation Failed" after the install time
    InstallSlow, // the verdict comes only after slow_install_ms
};

enum class ImageKind { Nwp, M4 };

struct Options {
    Fault fault = Fault::None;
    unsigned fault_packet = 2; // counted from 0 over Data packets
    // Nak and CorruptPacket: how many times the packet is answered so when
    // it is sent again (the sender gives up after some resends).
    unsigned fault_repeats = ~0u;
    unsigned faulty_boots = ~0u; // boots that show the fault; later ones behave
    std::set<uint32_t> refused_rates; // rate menu choices it will not switch to
    uint32_t install_ms = 2000;
    uint32_t slow_install_ms = 60000;
    // Bytes of chatter right after each "Enter Next Command" prompt.
    uint32_t chatter_after_prompt = 0;
    uint32_t split_banner_ms = 0; // the banner comes in two pieces this far apart, cut inside "Enter 'U'"
    KermitReceiverOptions kermit{94, 9024, 13};
};

// The wire as the model needs it: bytes out at the model's current rate,
// and the rate itself (the line delivers bytes only between equal rates).
struct Line {
    std::function<void(const uint8_t* data, size_t size)> transmit;
    std::function<void(uint32_t rate)> set_rate;
};

struct Stats {
    unsigned boots = 0; // resets into the bootloader
    std::vector<uint32_t> rates; // rates switched to, in order
    std::vector<std::string> choices; // menu answers received ("b", "4", ...)
    uint64_t kermit_wire_bytes = 0; // of the last upload
    uint64_t upload_start_ns = 0, upload_end_ns = 0; // of the last upload
};

class Bootloader {
public:
    explicit Bootloader(Line line);
    ~Bootloader();

    void set_options(const Options& options) { options_ = options; }
    const Options& options() const { return options_; }

    // The reset line was released; strap_low selects the bootloader.
    void reset_released(bool strap_low);
    // The reset line was pulled low: everything stops.
    void reset_asserted();
    // A byte arrived from the host at the model's rate.
    void receive(uint8_t c);

    // What the last successful install put in each slot (empty if none).
    const std::vector<uint8_t>& image(ImageKind kind) const;
    // What the slots held before this model was attached.
    void preload(std::vector<uint8_t> nwp, std::vector<uint8_t> m4) {
        images_[0] = std::move(nwp);
        images_[1] = std::move(m4);
    }
    const Stats& stats() const { return stats_; }
    // Everything the model printed (not its Kermit replies).
    const std::string& transcript() const { return transcript_; }

private:
    enum class State { Off, Application, Banner, WaitLeader, Menu, RateMenu, NewRate, NewRateLeader, ImageSlot, Kermit, Installing, Dead };
    void print(const std::string& text);
    void print_later(uint64_t delay_ns, const std::string& text);
    void after(uint64_t delay_ns, std::function<void()> action);
    void main_menu();
    void menu_command(uint8_t c);
    void kermit_byte(uint8_t c);
    void install();
    bool faulty() const;

    Line line_;
    Options options_;
    Stats stats_;
    State state_ = State::Off;
    uint64_t generation_ = 0; // bumps at every reset; stale events check it
    uint32_t rate_ = 115200;
    ImageKind kind_ = ImageKind::M4;
    std::unique_ptr<KermitReceiver> receiver_;
    unsigned data_packets_ = 0;
    unsigned fault_hits_ = 0;
    unsigned fault_seq_ = 0;
    std::vector<uint8_t> images_[2];
    std::string transcript_;
};

} // namespace siwx917
