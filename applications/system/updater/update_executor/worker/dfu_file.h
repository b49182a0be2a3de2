#pragma once
// The DfuSe file walker: checks a DfuSe image and hands each page-sized
// block of its elements to a page task.
#include <cstddef>
#include <cstdint>

typedef struct File File;

#pragma pack(push, 1)
typedef struct {
    char szSignature[5];
    uint8_t bVersion;
    uint32_t DFUImageSize;
    uint8_t bTargets;
} DfuPrefix;

typedef struct {
    char szSignature[6];
    uint8_t bAlternateSetting;
    uint8_t bTargetNamed;
    uint8_t padding[3];
    char szTargetName[255];
    uint32_t dwTargetSize;
    uint32_t dwNbElements;
} TargetPrefix;

typedef struct {
    uint32_t dwElementAddress;
    uint32_t dwElementSize;
} ImageElementHeader;

typedef struct {
    uint16_t bcdDevice;
    uint16_t idProduct;
    uint16_t idVendor;
    uint16_t bcdDFU;
    uint8_t ucDfuSignature_U;
    uint8_t ucDfuSignature_F;
    uint8_t ucDfuSignature_D;
    uint8_t bLength;
    uint32_t dwCRC;
} DfuSuffix;
#pragma pack(pop)

static_assert(sizeof(DfuPrefix) == 11);
static_assert(sizeof(TargetPrefix) == 274);
static_assert(sizeof(ImageElementHeader) == 8);
static_assert(sizeof(DfuSuffix) == 16);

typedef struct {
    uint16_t vendor;
    uint16_t product;
    uint16_t device;
} DfuValidationParams;

typedef enum : uint8_t {
    UpdateBlockResult_Unknown = 0,
    UpdateBlockResult_OK = 1,
    UpdateBlockResult_Skipped = 2,
    UpdateBlockResult_Failed = 3,
} DfuUpdateBlockResult;

// One page: its number, the block for it (from the page's start) and the
// block's length (1 to 8192).
typedef bool (*DfuPageTaskCb)(uint8_t page, const uint8_t* block, uint16_t length);
typedef void (*DfuPageTaskProgressCb)(uint8_t progress, void* context);
typedef bool (*DfuAddressValidationCb)(size_t address);

typedef struct {
    DfuPageTaskCb task_cb;
    DfuPageTaskProgressCb progress_cb;
    DfuAddressValidationCb address_cb; // null accepts every address
    void* context;
} DfuUpdateTask;

// The whole file's CRC-32, its own CRC field included, must leave the
// residue 0xFFFFFFFF. Progress is reported after each full 512-byte block.
bool dfu_file_validate_crc(File* dfuf, DfuPageTaskProgressCb progress_cb, void* context);
// The number of targets, or 0 when the prefix or suffix is wrong or names
// another device.
uint8_t dfu_file_validate_headers(File* dfuf, const DfuValidationParams* reference_params);
// Walks the target and element headers of the first n_targets targets
// without reading element data: true when every header lies inside the
// image, every element's data ends before the suffix and no element would be
// refused by the walk below (misaligned, partly outside the accepted range,
// beyond page 255). Logs the first fault.
bool dfu_file_check_layout(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets);
// Runs the page task over every element of the first n_targets targets.
bool dfu_file_process_targets(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets);
// One element; the file is positioned at the element's data.
DfuUpdateBlockResult dfu_file_perform_task_for_update_pages(
    const DfuUpdateTask* task,
    File* dfuf,
    const ImageElementHeader* header);
