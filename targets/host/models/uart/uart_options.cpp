/*
 * Parses --uart PORT=ENDPOINT choices into a list of Choice records, opening any pty or file while
 * parsing, and later attaches each one to its port. add runs once per option before the first
 * power-on, while attach runs after each power-on, so the same pty and console objects, owned by
 * the list, are attached again to every fresh device model.
 */
#include "models/uart/uart_options.h"

#include <cstdio>

#include "models/uart/uart_endpoints.h"
#include "models/uart/uart_pty.h"

namespace host {

struct UartOptions::Choice {
    VoraHalSerialId id = VoraHalSerialIdMax;
    std::unique_ptr<UartPty> pty;
    std::unique_ptr<UartConsole> console;
    bool console_default = false;
};

UartOptions::UartOptions() = default;
UartOptions::~UartOptions() = default;
UartOptions::UartOptions(UartOptions&&) noexcept = default;
UartOptions& UartOptions::operator=(UartOptions&&) noexcept = default;

bool UartOptions::add(const std::string& choice) {
    // Indexed by VoraHalSerialId; a name not in the table leaves id at VoraHalSerialIdMax, which
    // is reported as an unknown port.
    static const char* const kNames[VoraHalSerialIdMax] = {"usart1", "usart2", "usart3", "uart4", "uart5", "usart6"};
    size_t equals = choice.find('=');
    std::string port = choice.substr(0, equals);
    // Without '=' the endpoint is empty, which matches no case below and is rejected as unknown.
    std::string endpoint = equals == std::string::npos ? std::string() : choice.substr(equals + 1);
    auto made = std::make_unique<Choice>();
    for(uint8_t id = 0; id < VoraHalSerialIdMax; id++) {
        if(port == kNames[id]) made->id = (VoraHalSerialId)id;
    }
    if(made->id == VoraHalSerialIdMax) {
        fprintf(stderr, "--uart: unknown port \"%s\"\n", port.c_str());
        return false;
    }
    // Each failure returns before the push, so no choice is recorded for that option.
    if(endpoint.rfind("pty:", 0) == 0) {
        made->pty = std::make_unique<UartPty>();
        if(!made->pty->open(endpoint.substr(4))) {
            fprintf(stderr, "--uart: cannot open a pty linked at \"%s\"\n", endpoint.substr(4).c_str());
            return false;
        }
        fprintf(stderr, "[simulator] %s on %s\n", port.c_str(), made->pty->device_path().c_str());
    } else if(endpoint.rfind("file:", 0) == 0) {
        made->console = std::make_unique<UartConsole>(UartConsole::LineEnding::Host);
        if(!made->console->open_file(endpoint.substr(5))) {
            fprintf(stderr, "--uart: cannot open \"%s\"\n", endpoint.substr(5).c_str());
            return false;
        }
    } else if(endpoint == "console") {
        made->console_default = true;
    } else if(endpoint != "none") {
        fprintf(stderr, "--uart: unknown endpoint \"%s\"\n", endpoint.c_str());
        return false;
    }
    choices_.push_back(std::move(made));
    return true;
}

void UartOptions::attach() const {
    for(const auto& choice : choices_) {
        if(choice->pty) {
            choice->pty->start(choice->id);
        } else if(choice->console) {
            uart_attach(choice->id, choice->console.get());
        } else {
            // A console choice takes the shared default console; a none choice detaches the port.
            uart_attach(choice->id, choice->console_default ? uart_default_console() : nullptr);
        }
    }
}

} // namespace host
