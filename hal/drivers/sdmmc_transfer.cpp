// Block transfers by the host's internal DMA, their interrupt handler and
// the waiting for their events.
#include <cstring>

#include "sdmmc_driver.h"
#include "vora/core/check.h"
#include "vora/core/log.h"
#include "vora_hal/interrupt.h"

namespace {

// These are the data-path status bits. start_dma unmasks them, with only the error bit of its own
// direction, and mask_data_interrupts masks all of them.
constexpr uint32_t kDataInterrupts =
    SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_DATAEND | SDMMC_STA_RXOVERR | SDMMC_STA_TXUNDERR;
// event_wait returns this instead of event bits. transfer compares the result against it before
// testing any bit.
constexpr uint32_t kEventTimeout = VoraFlagErrorTimeout; // -2
// The data length register holds 25 bits: longer requests go in runs.
constexpr uint32_t kMaxBlocksPerRun = SDMMC_DLEN_DATALENGTH_Msk / SDMMC_BLOCK_SIZE;

// With a kernel event object the bits go to it. Without one they are ORed atomically into
// event_flags, which is what the polling path of event_wait reads. The interrupt handler calls
// this.
void event_signal(SdMmcDmaContext* context, uint32_t bits) {
    if(context->event) {
        vora_event_flag_set(context->event, bits);
    } else {
        __atomic_fetch_or(&context->event_flags, bits, __ATOMIC_SEQ_CST);
    }
}

// Clears the same store event_signal writes to. transfer calls this before each run, so bits left
// by an earlier run cannot end the next wait early.
void event_clear(SdMmcDmaContext* context, uint32_t bits) {
    if(context->event) {
        vora_event_flag_clear(context->event, bits);
    } else {
        __atomic_fetch_and(&context->event_flags, ~bits, __ATOMIC_SEQ_CST);
    }
}

// The bits of `bits` that came, cleared; kEventTimeout when none came in time.
uint32_t event_wait(SdMmcDmaContext* context, uint32_t bits, size_t timeout_ms) {
    // A timeout at or above VoraWaitForever becomes an unbounded wait; smaller values pass
    // unchanged.
    if(context->event) {
        const VoraWait wait = timeout_ms >= VoraWaitForever ? VoraWaitForever : (VoraWait)timeout_ms;
        const uint32_t result = vora_event_flag_wait(context->event, bits, VoraFlagWaitAny, wait);
        // Any error flag from the kernel wait is reported as kEventTimeout. Otherwise only the
        // requested bits are returned.
        return (result & VoraFlagError) ? kEventTimeout : (result & bits);
    }
    // The polled path spins on event_flags against a deadline in microseconds: 5 ms becomes 5000
    // us.
    SdmmcDeadline deadline = sdmmc_deadline_us((uint64_t)timeout_ms * 1000);
    for(;;) {
        const uint32_t seen = __atomic_load_n(&context->event_flags, __ATOMIC_SEQ_CST) & bits;
        // Only the bits seen are cleared. Other bits the handler sets between the load and the
        // clear stay in place for the next wait.
        if(seen) return __atomic_fetch_and(&context->event_flags, ~seen, __ATOMIC_SEQ_CST) & seen;
        if(sdmmc_deadline_expired(&deadline)) return kEventTimeout;
    }
}

void mask_data_interrupts(VoraHalSdmmcRegs* regs) {
    vora_hal_reg_clear_bits(&regs->MASK, kDataInterrupts);
}

void stop_dma(VoraHalSdmmcRegs* regs) {
    vora_hal_reg_write(&regs->IDMACTRL, 0);
}

// Errors accumulate by OR, so several failures within one run all appear in the logged code.
void add_error(SdMmcDmaContext* context, uint32_t error) {
    context->error = context->error | error;
}

// Data end is handled first; when it is set, error bits in the same status read are not examined.
// For an active run it stops the path and DMA, sends CMD12 after multi-block runs, resets the
// state and signals Complete. A CMD12 failure signals Error as well.
void sdmmc_irq_handler(void* context_pointer) {
    SdMmcDmaContext* context = (SdMmcDmaContext*)context_pointer;
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    const uint32_t sta = vora_hal_reg_read(&regs->STA);
    if(sta & SDMMC_STA_DATAEND) {
        vora_hal_reg_write(&regs->ICR, SDMMC_STA_DATAEND);
        mask_data_interrupts(regs);
        vora_hal_reg_clear_bits(&regs->CMD, SDMMC_CMD_CMDTRANS);
        // A data end with no active run (state 0) only masks and clears, and no event is
        // signalled.
        if(context->state & SdMmcDmaStateEnabled) {
            vora_hal_reg_write(&regs->DCTRL, 0);
            vora_hal_reg_write(&regs->DLEN, 0);
            stop_dma(regs);
            // Multi-block runs are open-ended on the card and are ended with CMD12; single-block
            // runs end by themselves.
            if(context->state & (SdMmcDmaStateRxMulti | SdMmcDmaStateTxMulti)) {
                const uint32_t error = SDMMC_CmdStopTransfer(regs);
                if(error) {
                    add_error(context, error);
                    event_signal(context, SdMmcDmaEventError);
                }
            }
            context->state = 0;
            // Clears the remaining static data flags before the waiter wakes, so the next run
            // starts with no stale flags.
            vora_hal_reg_write(&regs->ICR, SDMMC_STATIC_DATA_FLAGS);
            event_signal(context, SdMmcDmaEventComplete);
        }
        return;
    }
    const uint32_t failures = SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_RXOVERR | SDMMC_STA_TXUNDERR;
    // A status with neither data end nor an error bit is ignored.
    if(!(sta & failures)) return;
    if(sta & SDMMC_STA_DCRCFAIL) add_error(context, VoraHalSdErrorDataCrcFail);
    if(sta & SDMMC_STA_DTIMEOUT) add_error(context, VoraHalSdErrorDataTimeout);
    if(sta & SDMMC_STA_RXOVERR) add_error(context, VoraHalSdErrorRxOverrun);
    if(sta & SDMMC_STA_TXUNDERR) add_error(context, VoraHalSdErrorTxUnderrun);
    vora_hal_reg_write(&regs->ICR, SDMMC_STATIC_FLAGS);
    mask_data_interrupts(regs);
    vora_hal_reg_clear_bits(&regs->CMD, SDMMC_CMD_CMDTRANS);
    // CMD12 is sent while the FIFO is held in reset. Its result, 0 on success, is ORed into the
    // run's error.
    vora_hal_reg_set_bits(&regs->DCTRL, SDMMC_DCTRL_FIFORST);
    add_error(context, SDMMC_CmdStopTransfer(regs));
    vora_hal_reg_clear_bits(&regs->DCTRL, SDMMC_DCTRL_FIFORST);
    vora_hal_reg_write(&regs->ICR, SDMMC_STA_DABORT);
    // Error is raised only for an active run that recorded an error. Resetting the state makes a
    // later data end a no-op for events.
    if((context->state & SdMmcDmaStateEnabled) && context->error) {
        stop_dma(regs);
        context->state = 0;
        event_signal(context, SdMmcDmaEventError);
    }
}

// After a transfer that did not end: nothing may touch memory or the card's
// data lines once the caller has its buffer back.
void abort_transfer(VoraHalSdmmcRegs* regs) {
    // Interrupts are masked first so the handler cannot act on a half-stopped path. The DMA stops
    // before the command path, and the CMD12 result is ignored because the run has already failed.
    mask_data_interrupts(regs);
    stop_dma(regs);
    vora_hal_reg_clear_bits(&regs->CMD, SDMMC_CMD_CMDTRANS);
    vora_hal_reg_write(&regs->DCTRL, 0);
    (void)SDMMC_CmdStopTransfer(regs);
    vora_hal_reg_set_bits(&regs->DCTRL, SDMMC_DCTRL_FIFORST);
    vora_hal_reg_clear_bits(&regs->DCTRL, SDMMC_DCTRL_FIFORST);
    vora_hal_reg_write(&regs->ICR, SDMMC_STATIC_FLAGS);
    sdmmc_dma.state = 0;
}

// Sets up one run of count blocks: buffer bookkeeping, data path, internal DMA, then the single-
// or multi-block command chosen by count. The state is set before the command so the handler sees
// an active run. Interrupts are unmasked only once the card accepts. A buffer not 4-byte aligned
// crashes.
bool start_dma(bool write, uint8_t* data, uint32_t address, uint32_t count) {
    if((uintptr_t)data & 3U) {
        vora_crash(write ? "sdmmc_write_blocks_dma: data pointer is not aligned" :
                           "sdmmc_read_blocks_dma: data pointer is not aligned");
    }
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    vora_hal_reg_write(&regs->DCTRL, 0);
    // transfer passes at most kMaxBlocksPerRun blocks, so size fits the data length register.
    const uint32_t size = count * SDMMC_BLOCK_SIZE;
    if(write) {
        sdmmc_dma.tx_buffer = data;
        sdmmc_dma.tx_size = size;
    } else {
        sdmmc_dma.rx_buffer = data;
        sdmmc_dma.rx_size = size;
    }
    SdmmcDataConfig config = {SDMMC_DATA_TIMEOUT, size, 9, !write, false};
    SDMMC_ConfigData(regs, &config);
    vora_hal_reg_set_bits(&regs->CMD, SDMMC_CMD_CMDTRANS);
    vora_hal_reg_write_address(&regs->IDMABASE, data);
    vora_hal_reg_write(&regs->IDMACTRL, SDMMC_IDMACTRL_IDMAEN);

    const bool by_block = sdmmc.info.type == VoraHalSdTypeHCXC || sdmmc.info.type == VoraHalSdTypeMMCHighCapacity;
    // Block-addressed cards take the block number; others take a byte address, so block 10 becomes
    // 10 * SDMMC_BLOCK_SIZE.
    const uint32_t card_address = by_block ? address : address * SDMMC_BLOCK_SIZE;
    uint32_t error;
    if(write) {
        sdmmc_dma.state = SdMmcDmaStateEnabled | (count > 1 ? SdMmcDmaStateTxMulti : SdMmcDmaStateTxSingle);
        error = count > 1 ? SDMMC_CmdWriteMultiBlock(regs, card_address) :
                            SDMMC_CmdWriteSingleBlock(regs, card_address);
    } else {
        sdmmc_dma.state = SdMmcDmaStateEnabled | (count > 1 ? SdMmcDmaStateRxMulti : SdMmcDmaStateRxSingle);
        error = count > 1 ? SDMMC_CmdReadMultiBlock(regs, card_address) :
                            SDMMC_CmdReadSingleBlock(regs, card_address);
    }
    if(error) {
        // The card took no transfer: the data path and the DMA stand down.
        stop_dma(regs);
        vora_hal_reg_clear_bits(&regs->CMD, SDMMC_CMD_CMDTRANS);
        vora_hal_reg_write(&regs->ICR, SDMMC_STATIC_FLAGS);
        sdmmc_dma.state = 0;
        if(write) {
            VORA_LOG_E(SDMMC_TAG, "sdmmc_write_blocks_dma failed with error 0x%08x", (unsigned)error);
        } else {
            VORA_LOG_E(SDMMC_TAG, "SDMMC_CmdRead%sBlock failed with error 0x%08x", count > 1 ? "Multi" : "Single",
                       (unsigned)error);
        }
        return false;
    }
    // Unmasks CRC failure, timeout and data end, plus only the error bit of this direction.
    vora_hal_reg_set_bits(&regs->MASK, SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_DATAEND |
                                           (write ? SDMMC_STA_TXUNDERR : SDMMC_STA_RXOVERR));
    return true;
}

// Moves count blocks from block address in runs. Aligned buffers go straight to DMA in runs of up
// to kMaxBlocksPerRun; unaligned ones go one block at a time through a 4-byte aligned bounce
// buffer. Any failure stops the loop and clears sdmmc.card_alive. count 0 returns true without
// touching the hardware.
bool transfer(bool write, uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    if(count == 0) return true;
    // The sum is widened to 64 bits so it cannot wrap. Address 0xFFFFFFFF with count 2 gives
    // 0x100000001, above any 32-bit block count.
    if((uint64_t)address + count > sdmmc.info.logical_block_count) {
        VORA_LOG_E(SDMMC_TAG, "Address out of range");
        return false;
    }
    VoraHalSdmmcRegs* regs = sdmmc_regs();
    alignas(4) uint8_t bounce[SDMMC_BLOCK_SIZE];
    // Interrupts are masked and flags cleared before the handler is installed, so nothing left
    // from earlier work reaches it.
    mask_data_interrupts(regs);
    vora_hal_reg_write(&regs->ICR, SDMMC_STATIC_FLAGS);
    vora_hal_interrupt_set_isr(VoraHalInterruptIdSdMmc1, sdmmc_irq_handler, &sdmmc_dma);

    bool ok = true;
    while(count > 0) {
        const bool aligned = ((uintptr_t)buffer & 3U) == 0;
        // For example, 10 blocks from an unaligned buffer take 10 runs of one block; from an
        // aligned buffer they take a single run of 10.
        const uint32_t blocks = aligned ? (count < kMaxBlocksPerRun ? count : kMaxBlocksPerRun) : 1;
        uint8_t* data = aligned ? buffer : bounce;
        if(write && !aligned) memcpy(bounce, buffer, SDMMC_BLOCK_SIZE);
        // The event bits and the accumulated error are both reset before each run, so the previous
        // run's results cannot be read as this one's.
        event_clear(&sdmmc_dma, SdMmcDmaEventComplete | SdMmcDmaEventError);
        sdmmc_dma.error = 0;
        if(!start_dma(write, data, address, blocks)) {
            VORA_LOG_E(SDMMC_TAG, "%s call failed for %lu blocks at 0x%08lx",
                       write ? "sdmmc_write_blocks_dma" : "sdmmc_read_blocks_dma", (unsigned long)blocks,
                       (unsigned long)address);
            ok = false;
            break;
        }
        const uint32_t events = event_wait(&sdmmc_dma, SdMmcDmaEventComplete | SdMmcDmaEventError, timeout_ms);
        // After a timeout the run may still be live, so it is torn down before the buffer goes
        // back to the caller.
        if(events == kEventTimeout) {
            abort_transfer(regs);
            VORA_LOG_E(SDMMC_TAG, "DMA operation timeout for %lu blocks at 0x%08lx", (unsigned long)blocks,
                       (unsigned long)address);
            ok = false;
            break;
        }
        if(events & SdMmcDmaEventError) {
            VORA_LOG_E(SDMMC_TAG, "DMA operation error 0x%08x for %lu blocks at 0x%08lx", (unsigned)sdmmc_dma.error,
                       (unsigned long)blocks, (unsigned long)address);
            ok = false;
            break;
        }
        // A write keeps the card programming for a while: it gets the
        // caller's time limit, in milliseconds. A read leaves the card in
        // the transfer state once its last block (or the stop command) is
        // through, so it asks nothing more of the card.
        if(write && !sdmmc_wait_for_transfer_state((uint64_t)timeout_ms * 1000)) {
            // A write whose card misses the transfer state in time is only logged. The loop goes
            // on and the call can still return true.
            VORA_LOG_E(SDMMC_TAG, "sdmmc_wait_for_transfer_state failed after DMA for %lu blocks at 0x%08lx",
                       (unsigned long)blocks, (unsigned long)address);
        }
        // Data read through the bounce buffer is copied out only after the run ended without
        // error.
        if(!write && !aligned) memcpy(buffer, bounce, SDMMC_BLOCK_SIZE);
        // address advances in blocks and buffer in bytes: one 1-block run moves buffer by
        // SDMMC_BLOCK_SIZE and address by 1.
        buffer += (size_t)blocks * SDMMC_BLOCK_SIZE;
        address += blocks;
        count -= blocks;
    }
    if(!ok) {
        mask_data_interrupts(regs);
        vora_hal_reg_write(&regs->ICR, SDMMC_STATIC_FLAGS);
        // Any failure clears card_alive; nothing in this function sets it again.
        sdmmc.card_alive = false;
    }
    // The handler is removed on every path that installed it, success or failure.
    vora_hal_interrupt_set_isr(VoraHalInterruptIdSdMmc1, nullptr, nullptr);
    return ok;
}

} // namespace

bool vora_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    return transfer(false, buffer, address, count, timeout_ms);
}

bool vora_hal_sdmmc_write_blocks(const uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    // The buffer is only read: the DMA runs from memory to the card.
    return transfer(true, const_cast<uint8_t*>(buffer), address, count, timeout_ms);
}
