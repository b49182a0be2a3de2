#pragma once
// The USARTs of the desktop board at register level: each port's register
// block, in front of its UART model (uart_device.h). The configuration
// registers are taken as the silicon takes them (frame, rate, FIFO mode and
// flow control only while the peripheral is disabled), ISR reports the
// model's state, ICR clears by writing ones, RQR flushes and re-arms the
// rate detection, and a port whose bus clock is off does not respond.

namespace host {

// Hands the six USART blocks to their models for the current power-on.
void usart_models_attach();

} // namespace host
