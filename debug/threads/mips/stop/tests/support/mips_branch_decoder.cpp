#include "debug/threads/mips/stop/tests/support/mips_branch_decoder.h"

#include <utility>

namespace mips_stop_test {
namespace {

using mips_stop::kTransferBranch;
using mips_stop::kTransferCall;
using mips_stop::kTransferExceptionReturn;
using mips_stop::kTransferReturn;

// Which cores an encoding belongs to.
enum class branch_release { both, classic, r6 };

// Extra field conditions of an encoding.
enum class branch_fields {
    any,
    rt_zero,         // rt = 0
    rt_set_rs_zero,  // rt != 0, rs = 0
    rt_set_rs_eq_rt, // rt != 0, rs = rt
    rt_set,          // rt != 0
    rs_zero,         // rs = 0
    rs_set,          // rs != 0
    rd_zero,         // rd = 0
};

// Where the transfer goes.
enum class branch_target {
    relative16, // address + 4 + offset16 * 4
    relative21, // address + 4 + offset21 * 4
    relative26, // address + 4 + offset26 * 4
    region,     // the 256 MB region of address + 4, index26 * 4
    registered, // a register's value
};

// The kind of a transfer whose kind depends on its register: a jump through ra is a return.
constexpr std::uint32_t kBranchOrReturn = 0x100;

struct branch_row {
    std::uint32_t mask;
    std::uint32_t match;
    branch_release release;
    branch_fields fields;
    std::uint32_t kind;
    bool delaySlot;
    branch_target target;
};

constexpr std::uint32_t kOp = 0xFC000000;
constexpr std::uint32_t kOpRt = 0xFC1F0000;
constexpr std::uint32_t kOpRs = 0xFFE00000;
constexpr std::uint32_t kSpecialFunct = 0xFC00003F;

constexpr std::uint32_t Op(std::uint32_t op) {
    return op << 26;
}

// First match wins, so narrower encodings come before the wider ones they share an opcode with.
const branch_row kBranchRows[] = {
    // Exception returns: eret, eretnc, deret.
    {0xFFFFFFFF, 0x42000018, branch_release::both, branch_fields::any, kTransferExceptionReturn,
     false, branch_target::registered},
    {0xFFFFFFFF, 0x42000058, branch_release::both, branch_fields::any, kTransferExceptionReturn,
     false, branch_target::registered},
    {0xFFFFFFFF, 0x4200001F, branch_release::both, branch_fields::any, kTransferExceptionReturn,
     false, branch_target::registered},
    // beq, bne; j, jal.
    {kOp, Op(4), branch_release::both, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
    {kOp, Op(5), branch_release::both, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
    {kOp, Op(2), branch_release::both, branch_fields::any, kTransferBranch, true,
     branch_target::region},
    {kOp, Op(3), branch_release::both, branch_fields::any, kTransferCall, true,
     branch_target::region},
    // blez, bgtz; on release 6 the same opcodes with rt set are compact compare-and-link forms.
    {kOp, Op(6), branch_release::both, branch_fields::rt_zero, kTransferBranch, true,
     branch_target::relative16},
    {kOp, Op(7), branch_release::both, branch_fields::rt_zero, kTransferBranch, true,
     branch_target::relative16},
    {kOp, Op(6), branch_release::r6, branch_fields::rt_set_rs_zero, kTransferCall, false,
     branch_target::relative16}, // blezalc
    {kOp, Op(6), branch_release::r6, branch_fields::rt_set_rs_eq_rt, kTransferCall, false,
     branch_target::relative16}, // bgezalc
    {kOp, Op(6), branch_release::r6, branch_fields::rt_set, kTransferBranch, false,
     branch_target::relative16}, // bgeuc
    {kOp, Op(7), branch_release::r6, branch_fields::rt_set_rs_zero, kTransferCall, false,
     branch_target::relative16}, // bgtzalc
    {kOp, Op(7), branch_release::r6, branch_fields::rt_set_rs_eq_rt, kTransferCall, false,
     branch_target::relative16}, // bltzalc
    {kOp, Op(7), branch_release::r6, branch_fields::rt_set, kTransferBranch, false,
     branch_target::relative16}, // bltuc
    // Branch-likely forms before release 6; compact compares in their place on release 6.
    {kOp, Op(20), branch_release::classic, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
    {kOp, Op(21), branch_release::classic, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
    {kOp, Op(22), branch_release::classic, branch_fields::rt_zero, kTransferBranch, true,
     branch_target::relative16},
    {kOp, Op(23), branch_release::classic, branch_fields::rt_zero, kTransferBranch, true,
     branch_target::relative16},
    {kOp, Op(22), branch_release::r6, branch_fields::rt_set, kTransferBranch, false,
     branch_target::relative16}, // blezc, bgezc, bgec
    {kOp, Op(23), branch_release::r6, branch_fields::rt_set, kTransferBranch, false,
     branch_target::relative16}, // bgtzc, bltzc, bltc
    // Release 6 POP10 and POP30: beqzalc/bnezalc link; bovc, beqc, bnvc, bnec do not.
    {kOp, Op(8), branch_release::r6, branch_fields::rt_set_rs_zero, kTransferCall, false,
     branch_target::relative16},
    {kOp, Op(8), branch_release::r6, branch_fields::any, kTransferBranch, false,
     branch_target::relative16},
    {kOp, Op(24), branch_release::r6, branch_fields::rt_set_rs_zero, kTransferCall, false,
     branch_target::relative16},
    {kOp, Op(24), branch_release::r6, branch_fields::any, kTransferBranch, false,
     branch_target::relative16},
    // Release 6 beqzc/jic and bnezc/jialc; bc and balc.
    {kOp, Op(54), branch_release::r6, branch_fields::rs_zero, kBranchOrReturn, false,
     branch_target::registered},
    {kOp, Op(54), branch_release::r6, branch_fields::any, kTransferBranch, false,
     branch_target::relative21},
    {kOp, Op(62), branch_release::r6, branch_fields::rs_zero, kTransferCall, false,
     branch_target::registered},
    {kOp, Op(62), branch_release::r6, branch_fields::any, kTransferBranch, false,
     branch_target::relative21},
    {kOp, Op(50), branch_release::r6, branch_fields::any, kTransferBranch, false,
     branch_target::relative26},
    {kOp, Op(58), branch_release::r6, branch_fields::any, kTransferCall, false,
     branch_target::relative26},
    // REGIMM: bltz, bgez on every core; the likely and linking forms before release 6, bal
    // (bgezal with rs 0) on release 6.
    {kOpRt, Op(1) | (0u << 16), branch_release::both, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
    {kOpRt, Op(1) | (1u << 16), branch_release::both, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
    {kOpRt, Op(1) | (2u << 16), branch_release::classic, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
    {kOpRt, Op(1) | (3u << 16), branch_release::classic, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
    {kOpRt, Op(1) | (16u << 16), branch_release::classic, branch_fields::any, kTransferCall, true,
     branch_target::relative16},
    {kOpRt, Op(1) | (17u << 16), branch_release::classic, branch_fields::any, kTransferCall, true,
     branch_target::relative16},
    {kOpRt, Op(1) | (18u << 16), branch_release::classic, branch_fields::any, kTransferCall, true,
     branch_target::relative16},
    {kOpRt, Op(1) | (19u << 16), branch_release::classic, branch_fields::any, kTransferCall, true,
     branch_target::relative16},
    {kOpRt, Op(1) | (17u << 16), branch_release::r6, branch_fields::rs_zero, kTransferCall, true,
     branch_target::relative16},
    // jr (before release 6), jalr (jr on release 6 when it links to $0); .hb forms alike.
    {kSpecialFunct, 0x08, branch_release::classic, branch_fields::any, kBranchOrReturn, true,
     branch_target::registered},
    {kSpecialFunct, 0x09, branch_release::both, branch_fields::rd_zero, kBranchOrReturn, true,
     branch_target::registered},
    {kSpecialFunct, 0x09, branch_release::both, branch_fields::any, kTransferCall, true,
     branch_target::registered},
    // Coprocessor 1 and 2 condition branches: bc1f/bc1t (and likely forms), bc1eqz/bc1nez.
    {kOpRs, Op(17) | (8u << 21), branch_release::classic, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
    {kOpRs, Op(18) | (8u << 21), branch_release::classic, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
    {kOpRs, Op(17) | (9u << 21), branch_release::r6, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
    {kOpRs, Op(17) | (13u << 21), branch_release::r6, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
    {kOpRs, Op(18) | (9u << 21), branch_release::r6, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
    {kOpRs, Op(18) | (13u << 21), branch_release::r6, branch_fields::any, kTransferBranch, true,
     branch_target::relative16},
};

bool BranchFieldsHold(branch_fields fields, std::uint32_t word) {
    const std::uint32_t rs = (word >> 21) & 31;
    const std::uint32_t rt = (word >> 16) & 31;
    const std::uint32_t rd = (word >> 11) & 31;
    switch (fields) {
    case branch_fields::any:
        return true;
    case branch_fields::rt_zero:
        return rt == 0;
    case branch_fields::rt_set_rs_zero:
        return rt != 0 && rs == 0;
    case branch_fields::rt_set_rs_eq_rt:
        return rt != 0 && rs == rt;
    case branch_fields::rt_set:
        return rt != 0;
    case branch_fields::rs_zero:
        return rs == 0;
    case branch_fields::rs_set:
        return rs != 0;
    case branch_fields::rd_zero:
        return rd == 0;
    }
    return false;
}

std::uint32_t BranchSignExtend(std::uint32_t value, unsigned bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return (value ^ sign) - sign;
}

} // namespace

mips_branch_decoder::mips_branch_decoder(std::vector<std::uint8_t> code, std::uint32_t base,
                                         bool bigEndian, bool release6)
    : code_(std::move(code)), base_(base), bigEndian_(bigEndian), release6_(release6) {}

bool mips_branch_decoder::Decode(const TargetAddress& address,
                                 mips_stop::MipsDecodedInstruction& decoded) {
    requests.push_back(address);
    if (address.value < base_ || (address.value & 3) != 0 ||
        address.value - base_ + 4 > code_.size()) {
        return false;
    }
    const std::size_t at = static_cast<std::size_t>(address.value - base_);
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        word = (word << 8) | code_[at + static_cast<std::size_t>(bigEndian_ ? i : 3 - i)];
    }
    decoded = DecodeWord(word, static_cast<std::uint32_t>(address.value), release6_);
    for (TargetAddress& target : decoded.targets) {
        target.space = address.space;
    }
    return true;
}

mips_stop::MipsDecodedInstruction
mips_branch_decoder::DecodeWord(std::uint32_t word, std::uint32_t address, bool release6) {
    mips_stop::MipsDecodedInstruction decoded;
    decoded.size = 4;
    for (const branch_row& row : kBranchRows) {
        if ((word & row.mask) != row.match ||
            row.release == (release6 ? branch_release::classic : branch_release::r6) ||
            !BranchFieldsHold(row.fields, word)) {
            continue;
        }
        std::uint32_t kind = row.kind;
        if (kind == kBranchOrReturn) {
            // jr ra, jalr $0, ra and jic ra, 0 (jrc ra) return; other registers branch.
            const std::uint32_t rs = (word >> 21) & 31;
            const std::uint32_t rt = (word >> 16) & 31;
            const bool viaRa = row.target == branch_target::registered && (row.match >> 26) == 54
                                   ? rt == 31 && (word & 0xFFFF) == 0
                                   : rs == 31;
            kind = viaRa ? kTransferReturn : kTransferBranch;
        }
        decoded.attributes =
            mips_stop::kControlTransfer | (row.delaySlot ? mips_stop::kHasDelaySlot : 0) | kind;
        const std::uint32_t next = address + 4;
        std::uint32_t target = 0;
        switch (row.target) {
        case branch_target::relative16:
            target = next + (BranchSignExtend(word, 16) << 2);
            break;
        case branch_target::relative21:
            target = next + (BranchSignExtend(word, 21) << 2);
            break;
        case branch_target::relative26:
            target = next + (BranchSignExtend(word, 26) << 2);
            break;
        case branch_target::region:
            target = (next & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
            break;
        case branch_target::registered:
            return decoded;
        }
        decoded.targets.emplace_back(target, TargetAddress::kind_32);
        return decoded;
    }
    return decoded;
}

} // namespace mips_stop_test
