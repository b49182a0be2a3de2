#pragma once
// The SiWx917 co-processor updater: resets the co-processor into its UART
// bootloader, drives its text menu (rate change with auto-baud, image type
// and slot), uploads the image with the Kermit sender and waits for the
// install verdict. One attempt runs on an event loop of its own in the
// calling thread, which blocks until the dialogue ends.
#include <cstdint>

typedef struct SlUpdater SlUpdater;

typedef enum : uint8_t {
    Si917BootloaderStateInit = 0,
    Si917BootloaderStateBoot = 1,
    Si917BootloaderStateChangeBaudRate = 2,
    Si917BootloaderStateChangeBaudRateNewLeader = 3,
    Si917BootloaderStateChangeBaudRateSuccess = 4, // checked at the end of NewLeader
    Si917BootloaderStateSetImageType = 5,
    Si917BootloaderStateSetImageSlot = 6,
    Si917BootloaderStateKermitInit = 7,
    Si917BootloaderStateKermitSend = 8,
    Si917BootloaderStateWaitInstall = 9,
    Si917BootloaderStateInstallSuccess = 10,
    Si917BootloaderStateInstallFail = 11,
} Si917BootloaderState;

typedef enum : uint8_t {
    Si917BootloaderModeDefault = 0, // the update dialogue
    Si917BootloaderModeProbe = 1,
} Si917BootloaderMode;

typedef enum : uint8_t {
    SlUpdaterStatusOk = 0,
    SlUpdaterStatusFileNotFound = 1,
    SlUpdaterStatusFailure = 2,
} SlUpdaterStatus;

typedef enum : uint8_t {
    SlUpdaterProgressPhaseUploading = 0,
    SlUpdaterProgressPhaseAwaitingInstall = 1,
    SlUpdaterProgressPhaseNone = 2,
} SlUpdaterProgressPhase;

typedef void (*SlUpdaterProgressCallback)(SlUpdaterProgressPhase phase, uint8_t percentage, void* context);

// A row of the bootloader's rate menu: the answer to send and its rate.
typedef struct {
    const char* choice;
    uint32_t baudrate;
} SlUpdaterBaudeRate;

#define SL_UPDATER_BAUDRATE_COUNT 6U
// Indexed by baud_throttle: 921600, 460800, 230400, 115200, 38400, 9600.
extern const SlUpdaterBaudeRate sl_updater_baudrate[SL_UPDATER_BAUDRATE_COUNT];

// Opens the "storage" record. The event loop belongs to the calling thread:
// run and free from that thread only.
SlUpdater* sl_updater_alloc(void);
void sl_updater_free(SlUpdater* updater);
void sl_updater_set_progress_callback(SlUpdater* updater, SlUpdaterProgressCallback callback, void* context);

// One attempt; blocks until the dialogue ends. The co-processor is reset
// normally at the end, whatever the outcome.
SlUpdaterStatus sl_updater_run(
    SlUpdater* updater,
    const char* firmware_path,
    bool is_stack_image,
    uint8_t install_timeout_seconds,
    uint8_t baud_throttle);

// The state the last attempt ended in.
Si917BootloaderState sl_updater_get_state(const SlUpdater* updater);
