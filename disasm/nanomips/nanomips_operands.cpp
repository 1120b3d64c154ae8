/*
 * Turns operand fields of a nanoMIPS instruction into the pieces of text that make up its
 * operands. NanoMipsRemapRegister widens a compressed field through one of the lists to a register
 * number that the name functions accept. An index outside a table throws std::runtime_error, with
 * its message built by FormatTexts, the routine that also serves NanoMipsFormat. No state is kept
 * between calls, so they can come in any order.
 */
#include "disasm/nanomips/nanomips_operands.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace disasm {

const std::uint64_t NanoMipsGpr3[8] = {16, 17, 18, 19, 4, 5, 6, 7};
// Differs from NanoMipsGpr3 only at index 0, which gives register 0 (zero) instead of 16 (s0).
const std::uint64_t NanoMipsGpr3SrcStore[8] = {0, 17, 18, 19, 4, 5, 6, 7};
const std::uint64_t NanoMipsGpr4[16] = {8, 9, 10, 11, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23};
// Index 3 gives register 0 here but 11 (a7) in NanoMipsGpr4; the other entries agree.
const std::uint64_t NanoMipsGpr4Zero[16] = {8,  9,  10, 0,  4,  5,  6,  7,
                                            16, 17, 18, 19, 20, 21, 22, 23};
const std::uint64_t NanoMipsGpr1[2] = {4, 5};
const std::uint64_t NanoMipsFirstPairList[4] = {4, 5, 6, 7};
// Shares its index with NanoMipsFirstPairList: index 3 gives 7 and 8, the pair a3, a4.
const std::uint64_t NanoMipsSecondPairList[4] = {5, 6, 7, 8};

namespace {

// The position is the register number, so the order matters: 2 and 3 are t4 and t5, and 8 to 11
// are a4 to a7.
const char* const operand_gpr_names[32] = {"zero", "at", "t4", "t5", "a0", "a1", "a2", "a3",
                                           "a4",   "a5", "a6", "a7", "t0", "t1", "t2", "t3",
                                           "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                           "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
const char* const operand_fpr_names[32] = {"f0",  "f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",
                                           "f8",  "f9",  "f10", "f11", "f12", "f13", "f14", "f15",
                                           "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23",
                                           "f24", "f25", "f26", "f27", "f28", "f29", "f30", "f31"};
const char* const operand_ac_names[4] = {"ac0", "ac1", "ac2", "ac3"};

std::string OperandHex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

} // namespace

// The number goes in as ready-made text, so the %d of a message also prints values beyond the int
// range in full.
std::string NanoMipsFormatValueError(const char* format, std::uint64_t value) {
    const std::string number = std::to_string(value);
    const std::string* list[] = {&number};
    return nanomips_detail::FormatTexts(format, list, 1);
}

std::string NanoMipsGprName(const NanoMipsDecodeContext&, std::uint64_t index) {
    if (index > 31)
        throw std::runtime_error(NanoMipsFormatValueError("Invalid GPR register index %d", index));
    return operand_gpr_names[index];
}

std::string NanoMipsFprName(const NanoMipsDecodeContext&, std::uint64_t index) {
    if (index > 31)
        throw std::runtime_error(NanoMipsFormatValueError("Invalid FPR register index %d", index));
    return operand_fpr_names[index];
}

std::string NanoMipsAcName(const NanoMipsDecodeContext&, std::uint64_t index) {
    if (index > 3)
        throw std::runtime_error(NanoMipsFormatValueError("Invalid AC register index %d", index));
    return operand_ac_names[index];
}

std::uint64_t NanoMipsRemapRegister(const NanoMipsDecodeContext&, std::uint64_t index,
                                    const std::uint64_t* list, std::uint32_t size) {
    // The size must be the real length of the list, since this test is the only bound on the read
    // below.
    if (index >= size) {
        const std::string i = std::to_string(index), n = std::to_string(size);
        throw std::runtime_error(
            NanoMipsFormat("Invalid register mapping index %s, size of list = %s", i, n));
    }
    return list[index];
}

std::string NanoMipsDecimalText(std::int64_t value) {
    return std::to_string(value);
}

std::string NanoMipsValueText(const char* format, std::uint64_t value) {
    std::string out;
    for (const char* p = format; *p != '\0'; ++p) {
        // Only %x and %d are replaced; other characters, a lone percent sign included, are copied.
        // %d prints unsigned, so a value with all 64 bits set gives 18446744073709551615, not -1.
        if (*p == '%' && (p[1] == 'x' || p[1] == 'd')) {
            char digits[24];
            std::snprintf(digits, sizeof digits, p[1] == 'x' ? "%" PRIx64 : "%" PRIu64, value);
            out += digits;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string NanoMipsImmediateText(const NanoMipsDecodeContext&, std::int64_t value) {
    return value < 0 ? NanoMipsDecimalText(value) : OperandHex(static_cast<std::uint64_t>(value));
}

std::uint64_t NanoMipsAddressValue(const NanoMipsDecodeContext& context, std::uint64_t value) {
    // A nonzero isa_mode decides alone; the address kind counts only when isa_mode is 0.
    if (context.isa_mode == 0xD000000u ||
        (context.isa_mode == 0 && context.address.kind == TargetAddress::kind_32))
        return value & 0xFFFFFFFFu;
    return value;
}

std::string NanoMipsAddressText(const NanoMipsDecodeContext& context, std::int64_t offset,
                                std::int32_t size) {
    std::uint64_t target;
    int width;
    if (context.address.kind == TargetAddress::kind_32) {
        // Unsigned 32-bit arithmetic wraps: address 0x1000, offset -0x4000 and size 4 give
        // 0xffffd004.
        target = (static_cast<std::uint32_t>(context.address.value) +
                  static_cast<std::uint32_t>(offset) + static_cast<std::uint32_t>(size)) &
                 0xFFFFFFFFu;
        width = 8;
    } else {
        target = context.address.value + static_cast<std::uint64_t>(offset) +
                 static_cast<std::uint64_t>(static_cast<std::int64_t>(size));
        width = 16;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%s0x%0*" PRIx64, context.mark_addresses ? "\xA2" : "", width,
                  target);
    return text;
}

std::string NanoMipsSaveRestoreList(const NanoMipsDecodeContext& context, std::uint64_t first,
                                    std::uint64_t count, std::uint64_t gp_flag) {
    std::string list;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Numbers past 31 wrap to 16, not 0, because bit 4 of first is put back. With first 30,
        // count 4 and a nonzero gp_flag the list is ",fp,ra,s0,gp": 32 becomes 16, and 28 takes
        // the last place instead of 17.
        const std::uint64_t reg =
            gp_flag != 0 && i == count - 1 ? 28 : ((first + i) | (first & 0x10)) & 0x1f;
        list += ',';
        list += NanoMipsGprName(context, reg);
    }
    return list;
}

std::string NanoMipsCp0RegisterText(const NanoMipsDecodeContext& context, std::uint64_t reg,
                                    std::uint64_t select) {
    // The namer is optional, and an empty name from it selects the numeric form: register 12,
    // select 1 prints as "$12, 1".
    if (context.cp0_register_name != nullptr) {
        std::string named = context.cp0_register_name(0, static_cast<std::uint32_t>(reg),
                                                      static_cast<std::uint32_t>(select));
        if (!named.empty())
            return named;
    }
    return "$" + std::to_string(reg) + ", " + std::to_string(select);
}

namespace nanomips_detail {

std::string FormatTexts(const char* format, const std::string* const* texts, std::size_t count) {
    std::string out;
    std::size_t next = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // A percent sign at the very end must leave the loop here, as skipping a conversion letter
        // would step past the terminator.
        if (p[1] == '\0') {
            out += '%';
            break;
        }
        // Any conversion takes the next operand text as it is.
        ++p;
        if (next < count && texts != nullptr)
            out += *texts[next];
        ++next;
    }
    return out;
}

} // namespace nanomips_detail

} // namespace disasm
