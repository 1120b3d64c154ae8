/*
 * Answers the disassembler's questions from maps and arrays that a test fills beforehand: the
 * Place methods write into one byte map, and ReadMemory hands its bytes out. Byte order is applied
 * while placing, so reads just copy bytes. Lookups that find nothing give a default (zero, an
 * empty string or the default mode) instead of throwing. ReadMemory and GetAddressText also log
 * their arguments, so a test can check what was asked for.
 */
#include "disasm/tests/support/carbon_model_stand_in.h"

#include <cstdio>

namespace disasm_test {

carbon_model_stand_in::carbon_model_stand_in(std::uint32_t isaMode, bool bigEndian)
    : defaultIsaMode(isaMode), bigEndian(bigEndian) {}

void carbon_model_stand_in::Place(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes)
        memory[address++] = b;
}

void carbon_model_stand_in::PlaceWords(std::uint64_t address,
                                       const std::vector<std::uint32_t>& words) {
    for (std::uint32_t w : words) {
        // Big-endian 0x12345678 puts 0x12 at the lowest address (shift 24 for i = 0),
        // little-endian puts 0x78 there (shift 0).
        for (int i = 0; i < 4; ++i)
            memory[address + i] = static_cast<std::uint8_t>(w >> (bigEndian ? 24 - 8 * i : 8 * i));
        address += 4;
    }
}

void carbon_model_stand_in::PlaceUnits(std::uint64_t address,
                                       const std::vector<std::uint16_t>& units) {
    for (std::uint16_t u : units) {
        memory[address] = static_cast<std::uint8_t>(bigEndian ? u >> 8 : u);
        memory[address + 1] = static_cast<std::uint8_t>(bigEndian ? u : u >> 8);
        address += 2;
    }
}

void carbon_model_stand_in::ReadMemory(std::uint64_t address, std::uint32_t byteCount,
                                       std::uint32_t& bytesRead, std::uint8_t* buffer) {
    // Logged before any lookup, so a read that delivers nothing still appears in the record.
    reads.emplace_back(address, byteCount);
    std::uint32_t delivered = 0;
    for (; delivered < byteCount; ++delivered) {
        const std::uint64_t at = address + delivered;
        auto found = memory.find(at);
        // The first hole or failing address ends the read: bytes before it are delivered and
        // counted, the rest of the buffer stays untouched.
        if (found == memory.end() || failing.count(at) != 0)
            break;
        buffer[delivered] = found->second;
    }
    bytesRead = delivered;
}

std::uint32_t carbon_model_stand_in::GetIsaMode(std::uint64_t address) {
    // upper_bound finds the first range starting above address, so the one before it applies. With
    // ranges at 0x1000 and 0x2000, address 0x1800 takes the mode set at 0x1000.
    auto found = modes.upper_bound(address);
    if (found == modes.begin())
        return defaultIsaMode;
    return std::prev(found)->second;
}

std::uint64_t carbon_model_stand_in::ReadGpr(std::uint32_t index) {
    return index < 32 ? gpr[index] : 0;
}

std::int64_t carbon_model_stand_in::ReadGprSigned(std::uint32_t index) {
    const std::uint64_t bits = ReadGpr(index);
    // Bits 0xFFFFFFFF read as -1 here, but as 4294967295 when gprBits is 64.
    if (gprBits == 32)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    return static_cast<std::int64_t>(bits);
}

long double carbon_model_stand_in::ReadFpr(std::uint32_t index) {
    return index < 32 ? fpr[index] : 0.0L;
}

int carbon_model_stand_in::ReadFpConditionCode(std::uint32_t cc) {
    // The condition codes are not contiguous in fcsr: code 0 is bit 23, codes 1 to 7 are bits 25
    // to 31.
    const unsigned bit = cc == 0 ? 23 : 24 + (cc & 7);
    return static_cast<int>((fcsr >> bit) & 1);
}

std::uint64_t carbon_model_stand_in::ReadCp0Register(const disasm::Cp0RegisterRef& reg) {
    if (reg.registerClass != 0)
        return 0;
    auto found = cp0.find({reg.number, reg.select});
    return found == cp0.end() ? 0 : found->second;
}

std::string carbon_model_stand_in::GetCp0RegisterName(const disasm::Cp0RegisterRef& reg) {
    if (reg.registerClass != 0)
        return "";
    auto found = cp0Names.find({reg.number, reg.select});
    return found == cp0Names.end() ? "" : found->second;
}

std::array<std::uint8_t, 16> carbon_model_stand_in::ReadMsaRegister(std::uint32_t index) {
    return index < 32 ? msa[index] : std::array<std::uint8_t, 16>{};
}

std::string carbon_model_stand_in::GetAddressText(std::uint64_t address, bool compressedCode) {
    addressTexts.emplace_back(address, compressedCode);
    char text[32];
    std::snprintf(text, sizeof text, "%s0x%llx", compressedCode ? "@" : "",
                  static_cast<unsigned long long>(address));
    return text;
}

} // namespace disasm_test
