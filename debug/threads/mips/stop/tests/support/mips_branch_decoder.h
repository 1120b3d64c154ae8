#pragma once

// A decoder of the branch and jump classes of MIPS32 and MIPS32 release 6 over a code image:
// what the step rules need of a decode (size, transfer kind, delay slot, targets), worked out from
// a table of encodings. Every other word decodes as a 4-byte instruction that transfers nothing.

#include "debug/threads/mips/stop/mips_stop_host.h"

#include <cstdint>
#include <vector>

namespace mips_stop_test {

class mips_branch_decoder : public mips_stop::CMipsInstructionDecoder {
public:
    // The code bytes in address order, starting at base (a 32-bit address).
    mips_branch_decoder(std::vector<std::uint8_t> code, std::uint32_t base, bool bigEndian,
                        bool release6);

    // False outside the image or at an address that is not word-aligned.
    bool Decode(const TargetAddress& address, mips_stop::MipsDecodedInstruction& decoded) override;

    // The decode of one instruction word at a 32-bit address.
    static mips_stop::MipsDecodedInstruction DecodeWord(std::uint32_t word, std::uint32_t address,
                                                        bool release6);

    // Addresses asked for, in order.
    std::vector<TargetAddress> requests;

private:
    std::vector<std::uint8_t> code_;
    std::uint32_t base_;
    bool bigEndian_;
    bool release6_;
};

} // namespace mips_stop_test
