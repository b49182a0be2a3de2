#pragma once
// The firmware stage's page tasks and address check.
#include <cstddef>
#include <cstdint>

#include "dfu_file.h"

// The identity a DfuSe image must carry to be written here.
extern const DfuValidationParams zel_dfu_params;

// True when flash base <= address < end of flash.
bool check_address_boundaries(size_t address);
// Erases the page and programs the block from its start; always true.
bool update_task_flash_program_page(uint8_t page, const uint8_t* block, uint16_t length);
// True when the page's first length bytes equal the block.
bool update_task_compare_flash(uint8_t page, const uint8_t* block, uint16_t length);
