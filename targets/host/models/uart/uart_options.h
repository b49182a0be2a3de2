#pragma once
// The simulator's choice of what sits at the end of each port:
// "--uart PORT=ENDPOINT" with PORT usart1, usart2, usart3, uart4, uart5 or
// usart6 and ENDPOINT one of
//   pty:LINK    a host pty for an outside program, LINK a symbolic link to it
//               (for real-time runs)
//   file:PATH   the console into a file, with host line endings
//   console     the console on standard output
//   none        nothing
#include <memory>
#include <string>
#include <vector>

#include "models/uart/uart.h"

namespace host {

class UartOptions {
public:
    UartOptions();
    ~UartOptions();
    UartOptions(UartOptions&&) noexcept;
    UartOptions& operator=(UartOptions&&) noexcept;

    // Parses one choice and opens its pty or file; false with a message on
    // standard error when it cannot. Before the first power-on.
    bool add(const std::string& choice);
    // After each power-on, before the firmware runs.
    void attach() const;

private:
    struct Choice;
    std::vector<std::unique_ptr<Choice>> choices_;
};

} // namespace host
