// A GPDMA channel's de-initialisation at register level on the desktop
// board: a running channel is suspended, reset and left with every register
// cleared and no flag raised, so that the next user starts from scratch.
#include <gtest/gtest.h>

#include "testing/board_fixture.h"
#include "vora_hal/dma.h"
#include "vora_hal/regs/gpdma.h"

using host::testing::run_on_board;

namespace {

TEST(GpdmaRegisters, AChannelGivenBackIsSuspendedResetAndCleared) {
    for(bool running : {false, true}) {
        run_on_board([running] {
            uint32_t channel = 0;
            ASSERT_TRUE(vora_hal_dma_allocate_gpdma_channel(&channel));
            VoraHalGpdmaChannelRegs* regs = VORA_HAL_GPDMA1_CHANNEL(channel);
            static uint8_t source[16];
            static uint8_t destination[16];
            vora_hal_reg_write(&regs->CTR1, GPDMA_CTR1_SINC | GPDMA_CTR1_DINC);
            vora_hal_reg_write(&regs->CTR2, GPDMA_CTR2_TRIGPOL_RISING | (5U << GPDMA_CTR2_TRIGSEL_Pos));
            vora_hal_reg_write(&regs->CBR1, sizeof(source));
            vora_hal_reg_write_address(&regs->CSAR, source);
            vora_hal_reg_write_address(&regs->CDAR, destination);
            vora_hal_reg_write(&regs->CCR, GPDMA_CCR_TCIE | GPDMA_CCR_PRIO_HIGH | (running ? GPDMA_CCR_EN : 0U));
            vora_hal_dma_free_gpdma_channel(channel);

            EXPECT_EQ(vora_hal_reg_read(&regs->CCR), 0u) << running;
            for(const volatile uint32_t* reg : {&regs->CTR1, &regs->CTR2, &regs->CBR1, &regs->CLLR, &regs->CLBAR}) {
                EXPECT_EQ(vora_hal_reg_read(reg), 0u) << running;
            }
            EXPECT_EQ(vora_hal_reg_read(&regs->CSR) & GPDMA_CFCR_ALL, 0u) << "no flag left for the next user";
            EXPECT_TRUE(vora_hal_reg_read(&regs->CSR) & GPDMA_CSR_IDLEF) << running;
        });
    }
}

} // namespace
