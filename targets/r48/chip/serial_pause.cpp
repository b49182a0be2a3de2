// The chip's round of a busy-wait on a serial port's flags: the next read of
// the status register is the pause.
#include "vora_hal/serial_port.h"

void vora_hal_serial_port_poll_pause(VoraHalSerialId id) {
    (void)id;
}
