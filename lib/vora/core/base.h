/*
 * Status codes, wait timeouts and event-flag options and error results used across the vora layer.
 */
#pragma once
// Result and timeout conventions shared by every kernel-backed operation.
#include <cstddef>
#include <cstdint>

typedef uint32_t VoraWait;
// All ones, the largest VoraWait value, means the wait has no timeout.
#define VoraWaitForever ((VoraWait)0xFFFFFFFFU)

typedef enum : int32_t {
    VoraStatusOk = 0,
    VoraStatusError = -1,
    VoraStatusErrorTimeout = -2,
    VoraStatusErrorResource = -3,
    VoraStatusErrorParameter = -4,
    VoraStatusErrorNoMemory = -5,
    VoraStatusErrorISR = -6,
} VoraStatus;

typedef enum : uint32_t {
    VoraFlagWaitAny = 0x00000000U,
    VoraFlagWaitAll = 0x00000001U,
    VoraFlagNoClear = 0x00000002U,
    // A result with this bit set is an error, so a returned flag set must keep bit 31 clear.
    VoraFlagError = 0x80000000U,
    VoraFlagErrorUnknown = 0xFFFFFFFFU,
    VoraFlagErrorTimeout = 0xFFFFFFFEU,
    VoraFlagErrorResource = 0xFFFFFFFDU,
    VoraFlagErrorParameter = 0xFFFFFFFCU,
    VoraFlagErrorISR = 0xFFFFFFFAU,
} VoraFlag;
