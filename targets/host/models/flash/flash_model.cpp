/*
 * Keeps one power-on's simulated flash state: three byte images (main array, OTP, per-page erase
 * counts), the lock and key state, injected faults and the busy time charged. Each entry point
 * that touches state goes through current(), which rebuilds the model whenever the board's run id
 * changes, reopening the images from the state folder and writing any OTP provision. Erase and
 * programming first let an injected fault take the operation, then check the lock and bounds, then
 * ask the power-cut module how far the operation got, write that much and charge the operation's
 * time. Reads copy the main array directly and build the information area byte by byte from OTP,
 * unique id and size word.
 */
#include "models/flash/flash_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "board/board.h"
#include "board/power_cut.h"
#include "sim/sim_clock.h"

namespace host {
namespace {

// Starting run id; current() compares it with the board's run id and calls start() when they
// differ.
constexpr uint64_t kNoRun = UINT64_MAX;
// Each pair is taken in order by key_write: the first pair by the controller's key register, the
// second by the option key register.
constexpr uint32_t kKey1 = 0x45670123U, kKey2 = 0xCDEF89ABU;
constexpr uint32_t kOptionKey1 = 0x08192A3BU, kOptionKey2 = 0x4C5D6E7FU;

// A stored image. With a state folder the file itself is mapped into memory
// and shared: each programmed byte is in the file as soon as it is written,
// without a system call, and survives a crash of the host process.
// Without a state folder the bytes live in memory for this run only.
struct Image {
    // Points into either the mapping or `memory`; `size` is the image length, and close() resets
    // both together.
    uint8_t* bytes = nullptr;
    size_t size = 0;
    std::vector<uint8_t> memory;
    void* mapping = nullptr;

    // close() first drops the previous run's mapping or buffer; the file is tried only when a
    // state folder is set, and any failure falls back to an in-memory image of `wanted` bytes of
    // `fill`.
    void open(const char* name, size_t wanted, uint8_t fill) {
        close();
        const std::string& dir = board_options().state_dir;
        if(!dir.empty() && map(dir + "/" + name, wanted, fill)) return;
        memory.assign(wanted, fill);
        bytes = memory.data();
        size = wanted;
    }
    bool map(const std::string& path, size_t wanted, uint8_t fill) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
        struct stat status;
        // fstat runs before ftruncate so `status` keeps the file's old length for the fill below;
        // after the truncate the file is exactly `wanted` bytes, grown or cut.
        if(fd < 0 || fstat(fd, &status) != 0 || ftruncate(fd, (off_t)wanted) != 0) {
            fprintf(stderr, "[flash model] cannot open %s: %s; kept in memory\n", path.c_str(), strerror(errno));
            if(fd >= 0) ::close(fd);
            return false;
        }
        void* shared = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if(shared == MAP_FAILED) {
            fprintf(stderr, "[flash model] cannot map %s: %s; kept in memory\n", path.c_str(), strerror(errno));
            return false;
        }
        mapping = shared;
        bytes = (uint8_t*)shared;
        size = wanted;
        const size_t stored = (size_t)status.st_size;
        if(stored < wanted) memset(bytes + stored, fill, wanted - stored); // what the file lacked reads erased
        return true;
    }
    void close() {
        // munmap needs the length the mapping was made with, so `size` is reset only after it.
        if(mapping) munmap(mapping, size);
        mapping = nullptr;
        memory.clear();
        bytes = nullptr;
        size = 0;
    }
};

// One run's flash state; start() resets every field at power-on, so refused keys, faults and busy
// time end with the run while mapped images keep their files.
struct Model {
    uint64_t run_id = kNoRun;
    uint16_t size_word = 0;
    std::array<uint32_t, 3> uid{};
    uint32_t pages_per_bank = 0;
    // The counts image holds 4 bytes per page: 2 banks × 256 pages × 4 = 2048 bytes at the default
    // size.
    Image main, otp, counts; // counts: little-endian uint32 per page
    // The `refused` flags are sticky: key_write ignores every key once one is set, only start()
    // clears them, and flash_model_lock clears the half flags but not these.
    bool locked = true, key_refused = false, key_half = false;
    bool option_locked = true, option_refused = false, option_half = false;
    bool pa15_pupen = false;
    // Set by a Busy fault or a Hang that struck; take_fault then answers Hang for every operation
    // until start().
    bool stuck = false;
    FlashModelFault fault = FlashModelFault::None;
    // Operations still to pass before `fault` strikes.
    uint32_t fault_after = 0;
    uint64_t busy_ns = 0;
};

FlashModelSettings settings_state;
Model model;

void start() {
    // run_id is set first: the provisioning below calls flash_model_otp_provision, which goes
    // through current(), and with the id already matching it does not start the model again.
    model.run_id = board_run_id();
    model.size_word = settings_state.size_word;
    model.uid = settings_state.uid;
    bool known = model.size_word != 0 && model.size_word != 0xFFFF;
    // The size word is in KiB and each bank has word / 16 pages: 4096 gives 256 pages per bank and
    // 2 × 256 × 8192 = 4 MiB; 2048 gives 128 pages and 2 MiB; 0 and 0xFFFF fall back to 256.
    model.pages_per_bank = known ? model.size_word / 16U : 256U;
    model.main.open("flash.bin", (size_t)2 * model.pages_per_bank * kFlashModelPageSize, 0xFF);
    model.otp.open("flash_otp.bin", kFlashModelOtpSize, 0xFF);
    model.counts.open("flash_erase_counts.bin", (size_t)2 * model.pages_per_bank * 4, 0);
    model.locked = model.option_locked = true;
    model.key_refused = model.key_half = model.option_refused = model.option_half = false;
    model.pa15_pupen = settings_state.pa15_pupen;
    model.stuck = false;
    model.fault = FlashModelFault::None;
    model.fault_after = 0;
    model.busy_ns = 0;
    for(uint32_t block = 0; block < settings_state.otp_provision.size(); block++) {
        const std::vector<uint8_t>& bytes = settings_state.otp_provision[block];
        // Blocks are numbered from 1 in flash_model_otp_provision. A refused block stays silent
        // when it already holds the wanted bytes (compared over their length only), so a block
        // written at an earlier power-on is not reported again.
        if(bytes.empty() || flash_model_otp_provision(block + 1, bytes)) continue;
        if(!std::equal(bytes.begin(), bytes.end(), model.otp.bytes + block * 128)) {
            fprintf(stderr, "[flash model] OTP%u already holds other bytes; left as it is\n", block + 1);
        }
    }
}

Model& current() {
    // The first call of a new board run, whichever entry point makes it, rebuilds the model and
    // reopens the images.
    if(model.run_id != board_run_id()) start();
    return model;
}

// The task that started the operation waits for the controller, without
// giving the CPU away.
void charge(uint64_t ns) {
    model.busy_ns += ns;
    // In virtual time the clock is advanced as busy time at once; otherwise the call spins,
    // syncing the clock, until `ns` of its time have passed.
    if(sim::clock_mode() == sim::TimeMode::Virtual) {
        sim::clock_busy_step(ns);
        return;
    }
    uint64_t until = sim::clock_now_ns() + ns;
    while(sim::clock_now_ns() < until) sim::clock_sync();
}

// An injected fault takes the operation over; Ok when there is none.
FlashModelResult take_fault(Model& m) {
    // Once stuck, every later operation hangs until start(). With inject(Fail, 2) the next two
    // calls only count down and return Ok, the third consumes the fault and returns Error, and
    // later ones run normally.
    if(m.stuck) return FlashModelResult::Hang;
    if(m.fault_after > 0) {
        m.fault_after--;
        return FlashModelResult::Ok;
    }
    FlashModelFault fault = m.fault;
    m.fault = FlashModelFault::None;
    if(fault == FlashModelFault::Hang) {
        m.stuck = true;
        return FlashModelResult::Hang;
    }
    return fault == FlashModelFault::Fail ? FlashModelResult::Error : FlashModelResult::Ok;
}

// A key register: two keys in order open it; a wrong one, or any key while
// it is open, shuts it until the next power-on.
void key_write(uint32_t key, uint32_t first, uint32_t second, bool& shut, bool& half, bool& refused) {
    // Traced: KEY1 sets half and KEY2 then opens. KEY2 first, or a 0 between the keys, sets
    // refused. KEY1, KEY2, KEY1 opens and then shuts and refuses. A refused register ignores even
    // the right pair until the next start().
    if(refused) return;
    if(!shut) {
        shut = refused = true;
    } else if(!half && key == first) {
        half = true;
    } else if(half && key == second) {
        half = false;
        shut = false;
    } else {
        half = false;
        refused = true;
    }
}

bool in_range(uint32_t address, uint32_t size, uint32_t start, uint32_t length) {
    // Works on offsets, so address + size is never formed and cannot wrap. With a 2 MiB array,
    // 0x081FFFF8 with size 8 leaves exactly 8 bytes and passes; 0x08200000 has an offset equal to
    // the length and fails for any non-zero size.
    return address >= start && address - start <= length && size <= length - (address - start);
}

} // namespace

FlashModelSettings& flash_model_settings() {
    return settings_state;
}

void flash_model_inject(FlashModelFault fault, uint32_t after) {
    Model& m = current();
    // Busy ignores `after` and makes the controller busy at once; Hang waits for its turn in
    // take_fault and sets `stuck` only then.
    if(fault == FlashModelFault::Busy) {
        m.stuck = true;
    } else {
        m.fault = fault;
        m.fault_after = after;
    }
}

bool flash_model_is_busy() {
    return current().stuck;
}

bool flash_model_is_locked() {
    return current().locked;
}

void flash_model_write_key(uint32_t key) {
    Model& m = current();
    key_write(key, kKey1, kKey2, m.locked, m.key_half, m.key_refused);
}

void flash_model_lock() {
    Model& m = current();
    m.locked = m.option_locked = true;
    m.key_half = m.option_half = false;
}

void flash_model_lock_options() {
    Model& m = current();
    m.option_locked = true;
    m.option_half = false;
}

bool flash_model_is_option_locked() {
    return current().option_locked;
}

void flash_model_write_option_key(uint32_t key) {
    Model& m = current();
    // Ignored rather than refused, so the right option pair still works once the controller is
    // open.
    if(m.locked) return; // the option key register opens only after the controller
    key_write(key, kOptionKey1, kOptionKey2, m.option_locked, m.option_half, m.option_refused);
}

bool flash_model_pa15_pupen() {
    return current().pa15_pupen;
}

void flash_model_set_pa15_pupen(bool set) {
    current().pa15_pupen = set;
}

FlashModelResult flash_model_clear_pa15_pupen() {
    Model& m = current();
    // The fault check comes before the lock check, here and in erase and program, so an injected
    // fault is consumed even by a call on a locked controller.
    FlashModelResult fault = take_fault(m);
    if(fault != FlashModelResult::Ok) return fault;
    if(m.locked || m.option_locked) return FlashModelResult::Error;
    m.pa15_pupen = false;
    return FlashModelResult::Ok;
}

FlashModelResult flash_model_erase(uint32_t bank, uint32_t page_in_bank) {
    Model& m = current();
    FlashModelResult fault = take_fault(m);
    if(fault != FlashModelResult::Ok) return fault;
    // `bank` is 0 or 1; a page past pages_per_bank, such as 200 with 128 pages, is an Error with
    // memory unchanged.
    if(m.locked || bank > 1 || page_in_bank >= m.pages_per_bank) return FlashModelResult::Error;
    uint32_t page = bank * m.pages_per_bank + page_in_bank;
    // A cut erase leaves the page partly erased (its start, here), partly as it was.
    uint64_t done_ns = kFlashModelEraseNs;
    const bool cut = power_cut_during(PowerCutOperation::FlashErase, kFlashModelEraseNs, &done_ns);
    // The share erased scales with the time done: a cut at 750000 of 1500000 ns erases the first
    // 4096 bytes. Without a cut done_ns stays the full time and the whole page is erased.
    const size_t erased = (size_t)(kFlashModelPageSize * done_ns / kFlashModelEraseNs);
    std::fill_n(m.main.bytes + (size_t)page * kFlashModelPageSize, erased, 0xFF);
    // The count rises even for a cut erase, written little-endian byte by byte into the counts
    // image.
    uint32_t count = flash_model_erase_count(page) + 1;
    for(int i = 0; i < 4; i++) m.counts.bytes[page * 4 + i] = (uint8_t)(count >> (8 * i));
    // Memory and count already hold the partial state when the cut is reported.
    if(cut) power_cut_now(done_ns);
    charge(kFlashModelEraseNs);
    return FlashModelResult::Ok;
}

FlashModelResult flash_model_program(uint32_t address, const uint8_t* data, uint32_t size) {
    Model& m = current();
    FlashModelResult fault = take_fault(m);
    if(fault != FlashModelResult::Ok) return fault;
    // A quad-word must sit at a multiple of 16 and a burst at a multiple of 128; anything else, or
    // a locked controller, is an Error with memory unchanged.
    if(m.locked || (size != 16 && size != 128) || address % size != 0) return FlashModelResult::Error;
    Image* image = nullptr;
    uint32_t offset = 0;
    // Only the main array and the 512 OTP bytes are programmable; the unique id and size word lie
    // past the OTP and fall through to Error.
    if(in_range(address, size, kFlashModelBase, (uint32_t)m.main.size)) {
        image = &m.main;
        offset = address - kFlashModelBase;
    } else if(in_range(address, size, kFlashModelInfoBase, kFlashModelOtpSize)) {
        image = &m.otp;
        offset = address - kFlashModelInfoBase;
    } else {
        return FlashModelResult::Error;
    }
    uint8_t* target = image->bytes + offset;
    // One programmed byte refuses the whole row, so writing 0xFF over programmed data fails too.
    if(!std::all_of(target, target + size, [](uint8_t byte) { return byte == 0xFF; })) {
        return FlashModelResult::Error; // only erased memory takes a program
    }
    const uint64_t op_ns = size == 16 ? kFlashModelQuadWordNs : kFlashModelBurstNs;
    uint64_t done_ns = op_ns;
    if(power_cut_during(PowerCutOperation::FlashProgram, op_ns, &done_ns)) {
        // The quad-words finished before the cut hold their data; the one
        // under way has only some of its bits programmed; the rest stays erased.
        const uint32_t quads = size / 16;
        // For a burst cut at half its time, whole = 8 × done / op = 4: 64 bytes are copied, bytes
        // 64 to 79 get data | 0xAA, which keeps alternate bits at 1, and the rest stays 0xFF. A
        // quad-word has quads = 1, so whole is 0 while done_ns < op_ns.
        const uint32_t whole = (uint32_t)(quads * done_ns / op_ns);
        memcpy(target, data, whole * 16);
        if(whole < quads) {
            for(uint32_t i = whole * 16; i < whole * 16 + 16; i++) target[i] = data[i] | 0xAA;
        }
        power_cut_now(done_ns);
    }
    memcpy(target, data, size);
    charge(op_ns);
    return FlashModelResult::Ok;
}

bool flash_model_read(uint32_t address, uint8_t* out, uint32_t size) {
    Model& m = current();
    if(in_range(address, size, kFlashModelBase, (uint32_t)m.main.size)) {
        memcpy(out, m.main.bytes + (address - kFlashModelBase), size);
        return true;
    }
    if(!in_range(address, size, kFlashModelInfoBase, kFlashModelInfoSize)) return false;
    // Each byte is chosen by its offset: OTP at 0 to 511, unique id at 0x700 to 0x70B, size word
    // at 0x7A0 and 0x7A1, 0xFF elsewhere. Offset 0x705 gives at = 5, byte 1 of uid[1]; 0x7A1 gives
    // the size word's high byte.
    for(uint32_t i = 0; i < size; i++) {
        uint32_t offset = address - kFlashModelInfoBase + i;
        uint8_t byte = 0xFF;
        if(offset < kFlashModelOtpSize) {
            byte = m.otp.bytes[offset];
        } else if(offset >= kFlashModelUidOffset && offset < kFlashModelUidOffset + 12) {
            const uint32_t at = offset - kFlashModelUidOffset;
            byte = (uint8_t)(m.uid[at / 4] >> (8 * (at % 4)));
        } else if(offset == kFlashModelSizeWordOffset || offset == kFlashModelSizeWordOffset + 1) {
            byte = (uint8_t)(m.size_word >> (8 * (offset - kFlashModelSizeWordOffset)));
        }
        out[i] = byte;
    }
    return true;
}

uint32_t flash_model_size() {
    return (uint32_t)current().main.size;
}

std::vector<uint8_t> flash_model_read_range(uint32_t address, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    // An address outside both areas yields an empty vector rather than `size` bytes.
    if(!flash_model_read(address, bytes.data(), size)) bytes.clear();
    return bytes;
}

uint32_t flash_model_erase_count(uint32_t page) {
    Model& m = current();
    // A page past the counts image reads 0; the size_t cast keeps page × 4 from wrapping.
    if((size_t)page * 4 + 4 > m.counts.size) return 0;
    const uint8_t* p = m.counts.bytes + (size_t)page * 4;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint64_t flash_model_busy_ns() {
    return current().busy_ns;
}

bool flash_model_otp_provision(uint32_t block, const std::vector<uint8_t>& bytes) {
    Model& m = current();
    // Blocks 1 to 4 at (block − 1) × 128. The whole 128-byte block must be blank even when `bytes`
    // is shorter; only bytes.size() bytes are written and the rest stays 0xFF.
    if(block < 1 || block > 4 || bytes.size() > 128) return false;
    uint32_t offset = (block - 1) * 128;
    uint8_t* target = m.otp.bytes + offset;
    if(!std::all_of(target, target + 128, [](uint8_t byte) { return byte == 0xFF; })) return false;
    std::copy(bytes.begin(), bytes.end(), target);
    return true;
}

std::vector<uint8_t> flash_model_otp1_encode(const FlashModelOtp1& fields) {
    // Four header bytes ending in the version, the timestamp little-endian, 6 MAC bytes, 8 model
    // characters and four hardware bytes: 4 + 4 + 6 + 8 + 4 = 26 bytes, within one 128-byte OTP
    // block.
    std::vector<uint8_t> bytes = {0x13, 0x37, 1, fields.version};
    for(int i = 0; i < 4; i++) bytes.push_back((uint8_t)(fields.hw_timestamp >> (8 * i)));
    bytes.insert(bytes.end(), fields.u5_usb_mac.begin(), fields.u5_usb_mac.end());
    bytes.insert(bytes.end(), fields.hw_model.begin(), fields.hw_model.end());
    bytes.insert(bytes.end(), {fields.hw_version, fields.hw_target, fields.hw_body, fields.hw_connect});
    return bytes;
}

} // namespace host
