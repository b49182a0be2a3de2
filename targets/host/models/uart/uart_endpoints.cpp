/*
 * Two kinds of peer: a console that writes each received byte to a file or to the board's console
 * output, and a wire whose two ends pass each byte one port transmits to the other port's receive
 * line with its arrival time unchanged.
 */
#include "models/uart/uart_endpoints.h"

#include "board/board.h"

namespace host {

UartConsole::UartConsole(LineEnding line_ending)
    : line_ending_(line_ending) {
}

UartConsole::~UartConsole() {
    if(pending_cr_) emit('\r');
    if(file_) fclose(file_);
}

bool UartConsole::open_file(const std::string& path) {
    FILE* file = fopen(path.c_str(), "ab");
    if(!file) return false;
    if(file_) fclose(file_);
    file_ = file;
    return true;
}

void UartConsole::emit(uint8_t value) {
    // Unbuffered: a halted board leaves the process at once.
    if(file_) {
        fputc(value, file_);
        fflush(file_);
    } else {
        board_console_write(&value, 1);
    }
}

void UartConsole::uart_receive(const UartByte& byte) {
    if(line_ending_ == LineEnding::Raw) {
        emit(byte.value);
        return;
    }
    // A held CR is let out only when the next byte is not LF, so CR LF yields LF alone and CR x
    // yields CR x; a CR still held at destruction is emitted by the destructor.
    if(pending_cr_ && byte.value != '\n') emit('\r');
    pending_cr_ = byte.value == '\r';
    if(!pending_cr_) emit(byte.value);
}

UartPeer* uart_default_console() {
    static UartConsole console;
    return &console;
}

UartWire::UartWire(VoraHalSerialId a, VoraHalSerialId b)
    : a_(a)
    , b_(b)
    , run_id_(board_run_id()) {
    to_b_.to = b;
    to_a_.to = a;
    uart_attach(a, &to_b_);
    uart_attach(b, &to_a_);
}

UartWire::~UartWire() {
    if(run_id_ != board_run_id()) return; // the power-on that attached it is over
    if(uart_attached(a_) == &to_b_) uart_attach(a_, nullptr);
    if(uart_attached(b_) == &to_a_) uart_attach(b_, nullptr);
}

void UartWire::End::uart_receive(const UartByte& byte) {
    uart_send_at(to, byte.value, byte.baud_rate, byte.arrival_ns);
}

} // namespace host
