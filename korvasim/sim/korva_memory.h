#pragma once

// How the executors reach memory: data and co-processor writes, reads for a register or for the
// read pipeline, the read of the read port, and the data-cache requests. Each request is filled
// into the event queue's write slot, counted as outstanding and posted; nothing completes it
// within an evaluation, so its effect on the thread is the counting, the checks and the traps.
// Also the report and trap state of a refused instruction.

#include "korvasim/sim/korva_marlstone_context.h"

#include <cstdint>

// Reasons of a refused instruction.
constexpr std::uint32_t kPelnoxIllegalInvalid = 1;
constexpr std::uint32_t kPelnoxIllegalPrivilege = 13;

// Destination code of a read-port prefetch.
constexpr std::uint32_t kPelnoxReadPortPrefetch = 0x11;
// The register unit of the read port.
constexpr std::uint32_t kPelnoxReadPortUnit = 6;

// A data write of up to eight bytes: the data aligned to the low end of word 0 and a byte-disable
// mask relative to byte 0 (bit i set: byte i is not written) are moved to the address's lanes.
// Returns 1.
std::uint32_t MemWrite(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulAddr, std::uint32_t ulMask,
                       std::uint32_t ulData0, std::uint32_t ulData1);

// A write to co-processor ulCopro. Returns 1.
std::uint32_t CoproWrite(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulCopro,
                         std::uint32_t ulData0, std::uint32_t ulData1);

// A read for a register of unit ulUnit (destination code: register, size code in bits 5..6) or,
// for unit 6, for the read pipeline. Returns 1 when issued, 0 when refused (a register load while
// a read-port read is outstanding on the older core families).
std::uint32_t IssueReadAddress(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulAddr,
                               std::uint32_t ulUnit, std::uint32_t ulDest);

// A read of the read port. The pipeline is empty within an evaluation: with TXDIVTIME bit 31 the
// empty read gives two zero words and 1; otherwise the thread traps and the result is 0 (the
// words are zero then too).
std::uint32_t GetReadData(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t* pulWord0,
                          std::uint32_t* pulWord1);

// The line of a refused instruction through pfnLog (nothing when it is null).
void PelnoxReportIllegal(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                         std::uint32_t ulReason);

// The trap state of a refused instruction or access: halted, trap reason 1 for an invalid one, 2
// for insufficient privilege.
void PelnoxRaiseIllegal(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulReason);

// Data-cache requests of the miscellaneous group: a write of kind and size code (0 byte, 1
// halfword, 2 word, larger the doubleword) and a read for a destination. Neither is made on the
// older core families. Both return 1.
std::uint32_t DCacheWriteOp(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulAddr,
                            std::uint32_t ulLow, std::uint32_t ulHigh, std::uint32_t ulKind,
                            std::uint32_t ulSizeCode);
std::uint32_t DCacheReadOp(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulAddr,
                           std::uint32_t ulKind, std::uint32_t ulSizeCode, std::uint32_t ulUnit,
                           std::uint32_t ulDest);
