// The Kermit upload at 921600 baud through the co-processor port (serial
// driver and UART model with 8N1 byte timing) to the co-processor model's
// receiver, in virtual time: file bytes per second of device time, as a
// fraction of the line's 92160 bytes per second, and the expansion (bytes on
// the wire from the sender per file byte).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "kermit_upload.h"
#include "models/siwx917/kermit_receiver.h"
#include "testing/board_fixture.h"
#include "models/uart/uart.h"

namespace {

constexpr uint32_t kRate = 921600;
constexpr double kLineBytesPerSecond = kRate / 10.0;

// The far end of the port: a Kermit receiver answering at the line's rate.
class Receiver : public host::UartPeer {
public:
    void uart_receive(const host::UartByte& byte) override {
        std::vector<uint8_t> reply;
        receiver.feed(byte.value, reply);
        if(!reply.empty()) host::uart_send(VoraHalSerialIdUsart2, reply.data(), reply.size(), kRate);
    }
    siwx917::KermitReceiver receiver;
};

std::vector<uint8_t> random_image() {
    std::mt19937 generator(3);
    std::vector<uint8_t> image(1 << 20);
    for(auto& b : image) b = (uint8_t)generator();
    return image;
}

// Code and tables between long runs of erased (0xFF) and zeroed flash.
std::vector<uint8_t> firmware_like_image() {
    std::mt19937 generator(4);
    std::vector<uint8_t> image;
    while(image.size() < (1u << 20)) {
        size_t code = 2048 + generator() % 8192;
        for(size_t i = 0; i < code; i++) image.push_back((uint8_t)generator());
        image.insert(image.end(), 1024 + generator() % 8192, 0xFF);
        image.insert(image.end(), 512 + generator() % 4096, 0x00);
    }
    image.resize(1 << 20);
    return image;
}

void Upload(benchmark::State& state) {
    std::vector<uint8_t> image = state.range(0) == 0 ? random_image() : firmware_like_image();
    uint64_t device_ns = 0;
    uint64_t wire_bytes = 0;
    for(auto _ : state) {
        Receiver peer;
        uint64_t start = 0;
        auto result = host::testing::run_on_board([&] {
            host::uart_attach(VoraHalSerialIdUsart2, &peer);
            start = sim::clock_now_ns();
            if(!coproc_update::kermit_upload(VoraHalSerialIdUsart2, kRate, image, 10000)) abort();
        });
        if(peer.receiver.file() != image) abort();
        device_ns += result.end_ns - start;
        wire_bytes += peer.receiver.wire_bytes();
    }
    double seconds = (double)device_ns / 1e9 / (double)state.iterations();
    double rate = (double)image.size() / seconds;
    state.counters["device_s"] = seconds;
    state.counters["file_bytes_per_s"] = rate;
    state.counters["line_fraction"] = rate / kLineBytesPerSecond;
    state.counters["expansion"] = (double)wire_bytes / (double)state.iterations() / (double)image.size();
}
BENCHMARK(Upload)->ArgName("firmware_like")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
