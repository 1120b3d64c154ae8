#pragma once

// Delivery of loaded data to its destination register: the data is shaped by the result
// descriptor (width, zero or sign extension, a word split into two halves, a pair of words) and
// written to one register or a register pair of the data units, the address units, the FX unit
// or the ACF accumulator.

#include "korvasim/sim/korva_marlstone_context.h"

#include <cstdint>

// Destination codes of a delivery.
enum PelnoxDeliveryUnit : std::uint32_t {
    kPelnoxDeliverD0 = 1,
    kPelnoxDeliverD1 = 2,
    kPelnoxDeliverA0 = 3,
    kPelnoxDeliverA1 = 4,
    kPelnoxDeliverFX = 9,
    kPelnoxDeliverACF = 10,
};

// Result descriptor: register in bits 0..4, size in bits 5..6 (0 byte, 1 halfword, 2 word, 3
// pair), split in bit 7.
constexpr std::uint32_t kPelnoxResSplit = 0x80;

// Shapes the data by the descriptor and leaves the register number in *pulRes. Returns 1 for a
// pair, else 0.
std::uint32_t PelnoxLoadExtend(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t* pulRes,
                               std::uint32_t* pulLow, std::uint32_t* pulHigh);

// Delivers one load result. A destination without storage (an FX register of 16 or more, a pair
// to an ACF register above 3, an unknown code) is reported through pfnError and nothing is
// written.
void PelnoxDeliverLoad(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulUd, std::uint32_t ulRes,
                       std::uint32_t ulLow, std::uint32_t ulHigh);
