#pragma once
// Model of the chip's flash controller: the FLASH register block, in front of
// the flash model (flash_model.h), which holds the memory, the lock state,
// the operation times and the injected faults.
//
// NSKEYR and OPTKEYR take the key sequences (a wrong key keeps the controller,
// or its option bytes, locked until reset). While LOCK is set NSCR takes
// nothing but LOCK; setting LOCK locks the option bytes too. NSSR:
//   BSY       an operation is under way; operations finish at once and charge
//             their time to the clock, so BSY stays set only on a controller
//             that hangs or is stuck busy (an injected fault), and then NSCR
//             and flash memory take nothing;
//   WDW       the write buffer holds part of a quad-word (16 bytes, PG) or of
//             a burst (128 bytes, PG and BWR); the operation starts when the
//             CPU has stored every word of it, in any order;
//   EOP       an operation ended well, only while EOPIE is set;
//   PGSERR    a store with PG clear, with PG and an erase bit both set, or
//             while an error flag is up; STRT without one erase bit or with
//             PG; PG cleared under a partly filled write buffer (dropped);
//   SIZERR    a byte or half-word store;
//   PGAERR    a store misaligned for its size, outside the row the buffer
//             started, or to a word of the row already stored;
//   WRPERR    a store outside the main array and the OTP area;
//   PROGERR   a row over memory that is not erased (nothing is written);
//   OPERR     the flash model refused the erase or programming (an injected
//             failure, a page beyond the bank);
//   OPTWERR   the option bytes failed to program (an injected failure).
// A store or STRT that raises an error starts nothing and drops the write
// buffer. Error flags and EOP clear when written with 1.
// STRT with PER erases page PNB of the bank BKER chooses; with MER1 or MER2 a
// whole bank, page by page. OPTR reads the options; written while the option
// bytes are unlocked it holds the new value, which OPTSTRT programs (the
// model keeps PA15_PUPEN in the flash model, the other bits for the run) and
// OBL_LAUNCH reloads (both only while the option bytes are unlocked). The
// desktop board does not restart at the reload.
// The other registers (ACR, ...) keep what was written.
#include <cstdint>

namespace host {

// Hands the FLASH block to the model for this power-on (the register bus calls
// it when a run starts).
void flash_controller_attach();

// The CPU's store of `bytes` (1, 2, 4 or 8) at a flash address, the low bytes
// of `value`, little-endian.
void flash_controller_store(uint32_t address, uint64_t value, uint32_t bytes);

} // namespace host
