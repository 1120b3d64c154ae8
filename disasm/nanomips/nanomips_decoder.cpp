#include "disasm/nanomips/nanomips_decoder.h"

#include <exception>
#include <stdexcept>

namespace disasm {

const char* const NanoMipsNoMatchText = "failed to disassemble";
const char* const NanoMipsReservedText = "reserved instruction";
const char* const NanoMipsAttributeMismatchText = "instruction ignored due attribute mismatch";
const char* const NanoMipsBadEntryText = "disassembler failure - bad table entry";

std::uint64_t NanoMipsInstructionWord(const std::uint16_t halfwords[3], std::int32_t size_bits) {
    const std::uint64_t h0 = halfwords[0];
    const std::uint64_t h1 = halfwords[1];
    const std::uint64_t h2 = halfwords[2];
    switch (size_bits) {
    case 32:
        return h0 << 16 | h1;
    case 48:
        return h0 << 32 | h1 << 16 | h2;
    default:
        return h0;
    }
}

namespace {

std::uint64_t bits(std::uint64_t value, unsigned first, unsigned size) {
    return (value >> first) & ((std::uint64_t{1} << size) - 1);
}

bool rs_not_zero(std::uint64_t value) {
    return bits(value, 21, 5) != 0;
}
bool rs_not_31(std::uint64_t value) {
    return bits(value, 21, 5) != 31;
}
bool rt16_not_zero(std::uint64_t value) {
    return bits(value, 5, 5) != 0;
}
bool u4_not_zero(std::uint64_t value) {
    return bits(value, 0, 4) != 0;
}

// The result of the entry that matched (mask and condition): a sub-pool's result, a failure or
// the formatted instruction. Nothing is allocated before the formatter runs.
std::int32_t decide(const NanoMipsDecodeContext& context, const std::uint16_t halfwords[3],
                    std::string& text, std::int32_t& kind, std::int32_t& id,
                    const NanoMipsPoolEntry& entry, std::uint64_t value) {
    if (entry.kind == Pool) {
        return NanoMipsPoolLookup(context, halfwords, text, kind, id, entry.sub_pool,
                                  entry.sub_pool_count);
    }
    if (entry.kind == Reserved) {
        text = NanoMipsReservedText;
        return NanoMipsReserved;
    }
    if (entry.attributes != 0 &&
        (static_cast<std::uint32_t>(entry.attributes) & context.attribute_mask) == 0) {
        text = NanoMipsAttributeMismatchText;
        return NanoMipsAttributeMismatch;
    }
    if (entry.formatter == nullptr) {
        text = NanoMipsBadEntryText;
        return NanoMipsBadEntry;
    }
    kind = entry.kind;
    id = entry.id;
    try {
        text = entry.formatter(context, value);
    } catch (const std::runtime_error& e) {
        text = e.what();
        return NanoMipsFormatterError;
    } catch (const std::exception& e) {
        text = e.what();
        return NanoMipsOtherError;
    }
    return entry.size_bits;
}

} // namespace

bool NanoMipsAddiu32Condition(const NanoMipsDecodeContext&, std::uint64_t value) {
    return rs_not_zero(value);
}
bool NanoMipsBalrscCondition(const NanoMipsDecodeContext&, std::uint64_t value) {
    return rs_not_zero(value);
}
bool NanoMipsSltuCondition(const NanoMipsDecodeContext&, std::uint64_t value) {
    return bits(value, 11, 5) != 0;
}
bool NanoMipsPrefU12Condition(const NanoMipsDecodeContext&, std::uint64_t value) {
    return rs_not_31(value);
}
bool NanoMipsPrefS9Condition(const NanoMipsDecodeContext&, std::uint64_t value) {
    return rs_not_31(value);
}
bool NanoMipsPrefeCondition(const NanoMipsDecodeContext&, std::uint64_t value) {
    return rs_not_31(value);
}
bool NanoMipsMove16Condition(const NanoMipsDecodeContext&, std::uint64_t value) {
    return rt16_not_zero(value);
}
bool NanoMipsAddiuRs5Condition(const NanoMipsDecodeContext&, std::uint64_t value) {
    return rt16_not_zero(value);
}
bool NanoMipsCompareBranch16PoolCondition(const NanoMipsDecodeContext&, std::uint64_t value) {
    return u4_not_zero(value);
}
bool NanoMipsBeqc16Condition(const NanoMipsDecodeContext&, std::uint64_t value) {
    return u4_not_zero(value) && bits(value, 4, 3) < bits(value, 7, 3);
}
bool NanoMipsBnec16Condition(const NanoMipsDecodeContext&, std::uint64_t value) {
    return u4_not_zero(value) && bits(value, 4, 3) >= bits(value, 7, 3);
}

std::int32_t NanoMipsPoolLookup(const NanoMipsDecodeContext& context,
                                const std::uint16_t halfwords[3], std::string& text,
                                std::int32_t& kind, std::int32_t& id,
                                const NanoMipsPoolEntry* entries, std::int32_t count) {
    id = 0;
    // The instruction value of each size, built once for the pool's entries.
    const std::uint64_t h0 = halfwords[0];
    const std::uint64_t value32 = h0 << 16 | halfwords[1];
    const std::uint64_t value48 = value32 << 16 | halfwords[2];
    for (std::int32_t i = 0; i < count; ++i) {
        const NanoMipsPoolEntry& entry = entries[i];
        const std::uint64_t value = entry.size_bits == 32   ? value32
                                    : entry.size_bits == 48 ? value48
                                                            : h0;
        if ((value & entry.mask) != entry.value) {
            continue;
        }
        if (entry.condition != nullptr) {
            bool passes = false;
            try {
                passes = entry.condition(context, value);
            } catch (const std::exception& e) {
                text = e.what();
                return NanoMipsOtherError;
            }
            if (!passes) {
                continue;
            }
        }
        return decide(context, halfwords, text, kind, id, entry, value);
    }
    text = NanoMipsNoMatchText;
    return NanoMipsNoMatch;
}

std::int32_t NanoMipsDisassemble(const NanoMipsDecodeContext& context,
                                 const std::uint16_t halfwords[3], std::string& text,
                                 std::int32_t& kind, std::int32_t& id) {
    return NanoMipsPoolLookup(context, halfwords, text, kind, id, NanoMipsTopPool,
                              NanoMipsTopPoolCount);
}

} // namespace disasm
