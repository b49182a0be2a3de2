/*
 * Declares the pin layer that drivers call. A GpioPin pairs a port with a one-bit mask, and every
 * call takes a pointer to one, usually one of the board's named constants at the end. The init
 * variants set mode, pull, speed and alternate function. The interrupt calls work per line, and a
 * line is the pin's bit position, so pins with the same number on different ports share one line
 * and one callback slot. The front display's power line has its own small set of calls.
 */
#pragma once
// General-purpose pins: configuration, levels and the sixteen external
// interrupt lines (one callback each, by pin number).
#include <cstdint>

// GpioPortCount is the number of ports (ten, A to J), not a port.
typedef enum : uint8_t {
    GpioPortA,
    GpioPortB,
    GpioPortC,
    GpioPortD,
    GpioPortE,
    GpioPortF,
    GpioPortG,
    GpioPortH,
    GpioPortI,
    GpioPortJ,
    GpioPortCount,
} GpioPort;

typedef struct {
    GpioPort port;
    uint16_t pin; // one-bit mask, 0x0001 .. 0x8000
} GpioPin;

// The Interrupt and Event modes choose the edge: rising, falling or both.
typedef enum {
    GpioModeInput,
    GpioModeOutputPushPull,
    GpioModeOutputOpenDrain,
    GpioModeAltFunctionPushPull,
    GpioModeAltFunctionOpenDrain,
    GpioModeAnalog,
    GpioModeInterruptRise,
    GpioModeInterruptFall,
    GpioModeInterruptRiseFall,
    GpioModeEventRise,
    GpioModeEventFall,
    GpioModeEventRiseFall,
} GpioMode;

typedef enum {
    GpioPullNo,
    GpioPullUp,
    GpioPullDown,
} GpioPull;

typedef enum {
    GpioSpeedLow,
    GpioSpeedMedium,
    GpioSpeedHigh,
    GpioSpeedVeryHigh,
} GpioSpeed;

// Alternate-function number; only init_ex takes one.
typedef uint8_t GpioAltFn;

// Called from the line's interrupt handler with the context given at registration.
typedef void (*GpioExtiCallback)(void* context);

// Pin resources of the early start-up: no EXTI callbacks.
void vora_hal_gpio_init_early(void);

void vora_hal_gpio_init_ex(const GpioPin* pin, GpioMode mode, GpioPull pull, GpioSpeed speed, GpioAltFn alt_fn);
void vora_hal_gpio_init(const GpioPin* pin, GpioMode mode, GpioPull pull, GpioSpeed speed);
void vora_hal_gpio_init_simple(const GpioPin* pin, GpioMode mode);

void vora_hal_gpio_write(const GpioPin* pin, bool level);
bool vora_hal_gpio_read(const GpioPin* pin);

void vora_hal_gpio_add_int_callback(const GpioPin* pin, GpioExtiCallback callback, void* context);
void vora_hal_gpio_remove_int_callback(const GpioPin* pin);
void vora_hal_gpio_enable_int_callback(const GpioPin* pin);
void vora_hal_gpio_disable_int_callback(const GpioPin* pin);
// The handler of an external interrupt line: clears the pending edge and
// runs the line's callback.
void vora_hal_gpio_exti_handler(uint32_t line);
// The line (pin number) of a one-bit pin mask.
uint32_t vora_hal_gpio_pin_number(const GpioPin* pin);

// The front display's power line.
void vora_hal_display_power_pin_init(void);
// These work on gpio_front_display_power_en's line through the same callback and interrupt calls.
bool vora_hal_display_power_pin_read(void);
void vora_hal_display_power_pin_attach_callback(GpioExtiCallback callback, void* context);
void vora_hal_display_power_pin_interrupt_enable(void);
void vora_hal_display_power_pin_interrupt_disable(void);
void vora_hal_display_power_enable(void);
void vora_hal_display_power_disable(void);

// Board signals.
extern const GpioPin gpio_swdio;
extern const GpioPin gpio_swclk;
extern const GpioPin gpio_log_usart_tx;
extern const GpioPin gpio_log_usart_rx;
extern const GpioPin gpio_usart1_tx;
extern const GpioPin gpio_usart1_rx;
extern const GpioPin gpio_usart1_rts;
extern const GpioPin gpio_usart1_cts;
extern const GpioPin gpio_usart2_tx;
extern const GpioPin gpio_usart2_rx;
extern const GpioPin gpio_917_rst;
extern const GpioPin gpio_917_swo;
extern const GpioPin gpio_917_irq;
extern const GpioPin gpio_bq25798_qon;
extern const GpioPin gpio_bq25798_irq;
extern const GpioPin gpio_sd_card_d0;
extern const GpioPin gpio_sd_card_d1;
extern const GpioPin gpio_sd_card_d2;
extern const GpioPin gpio_sd_card_d3;
extern const GpioPin gpio_sd_card_ck;
extern const GpioPin gpio_sd_card_cmd;
extern const GpioPin gpio_usb_dm;
extern const GpioPin gpio_usb_dp;
extern const GpioPin gpio_ucpd_cc1;
extern const GpioPin gpio_ucpd_cc2;
extern const GpioPin gpio_back_display_spi_sdin;
extern const GpioPin gpio_back_display_spi_sclk;
extern const GpioPin gpio_back_display_cs;
extern const GpioPin gpio_back_display_dc;
extern const GpioPin gpio_back_display_fr;
extern const GpioPin gpio_back_display_vcc_en;
extern const GpioPin gpio_i2c_scl;
extern const GpioPin gpio_i2c_sda;
extern const GpioPin gpio_front_display_power_en;
extern const GpioPin gpio_front_display_scan_sdi;
extern const GpioPin gpio_front_display_scan_clk;
extern const GpioPin gpio_front_display_scan_latch;
extern const GpioPin gpio_front_display_gclk;
extern const GpioPin gpio_front_display_sdi_ospi_d0;
extern const GpioPin gpio_front_display_le_ospi_d1;
extern const GpioPin gpio_front_display_dclk_ospi_clk;
extern const GpioPin gpio_i2s_fs;
extern const GpioPin gpio_i2s_sck;
extern const GpioPin gpio_i2s_sd;
extern const GpioPin gpio_audio_en;
extern const GpioPin gpio_fallback_confirm;
