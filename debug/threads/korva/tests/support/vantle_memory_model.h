#pragma once

// The memory of a Korva core with Vantle code regions, as the Vantle code view reaches it. In a
// Vantle region only the low half of each word is stored: the hardware masks the upper half,
// which reads back as 0xFFFF whatever was written there. Reads can be made to fail at chosen
// addresses, and the target's decoder answers from a table the test fills.

#include "debug/threads/korva/korva_vantle_view.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace korva_vantle_test {

// A 32-bit address.
inline TargetAddress At(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

// Words in target (little-endian) byte order, and back: the whole words from byte from on.
inline std::vector<std::uint8_t> Bytes(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : words) {
        for (int k = 0; k < 4; ++k) {
            bytes.push_back(std::uint8_t(word >> (8 * k)));
        }
    }
    return bytes;
}
inline std::vector<std::uint32_t> Words(const std::vector<std::uint8_t>& bytes,
                                        std::size_t from = 0) {
    std::vector<std::uint32_t> words;
    for (std::size_t i = from; i + 4 <= bytes.size(); i += 4) {
        words.push_back(std::uint32_t(bytes[i]) | std::uint32_t(bytes[i + 1]) << 8 |
                        std::uint32_t(bytes[i + 2]) << 16 | std::uint32_t(bytes[i + 3]) << 24);
    }
    return words;
}

class VantleMemoryModel : public korva_vantle::VantleViewHost {
public:
    bool hasVantle = true;
    std::uint32_t granularity = korva_vantle::kRegionGranularity;
    std::uint32_t processorType = 0x1300;
    KorvaCoDecPtr codec;
    // Vantle regions, [start, end).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> regions;
    // Reads that touch one of these addresses fail.
    std::set<std::uint64_t> unreadable;
    std::map<std::uint64_t, korva_vantle::DecodedInstruction> decoder;
    bool hasPc = true;
    std::uint64_t pc = 0;
    // Every address the view asked the decoder about, in order.
    std::vector<std::uint64_t> decoded;

    bool InRegion(std::uint64_t address) const {
        for (const auto& region : regions) {
            if (address >= region.first && address < region.second) {
                return true;
            }
        }
        return false;
    }

    // Stores bytes as a core write does.
    void Write(std::uint64_t address, const std::vector<std::uint8_t>& data) {
        for (std::size_t i = 0; i < data.size(); ++i) {
            const std::uint64_t at = address + i;
            if (InRegion(at) && (at & 2) != 0) {
                continue;
            }
            bytes_[at] = data[i];
        }
    }
    void WriteWords(std::uint64_t address, const std::vector<std::uint32_t>& words) {
        Write(address, Bytes(words));
    }
    // What the memory holds, read back as the core reads it.
    std::uint8_t ByteAt(std::uint64_t at) const {
        if (InRegion(at) && (at & 2) != 0) {
            return 0xFF;
        }
        const auto found = bytes_.find(at);
        return found == bytes_.end() ? 0 : found->second;
    }
    std::vector<std::uint32_t> WordsAt(std::uint64_t address, std::size_t count) const {
        std::vector<std::uint32_t> words;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t word = 0;
            for (int k = 3; k >= 0; --k) {
                word = word << 8 | ByteAt(address + 4 * i + k);
            }
            words.push_back(word);
        }
        return words;
    }

    bool HasVantle() override { return hasVantle; }
    bool IsVantleCodeAddress(const TargetAddress& address) override {
        return InRegion(address.value);
    }
    std::uint32_t GetVantleRegionGranularity() override { return granularity; }
    std::uint32_t ProcessorType() override { return processorType; }
    KorvaCoDecPtr StoredCodec() override { return codec; }
    void StoreCodec(const KorvaCoDecPtr& made) override { codec = made; }
    bool ReadCode(const TargetAddress& address, std::uint32_t length,
                  std::uint8_t* buffer) override {
        for (std::uint32_t i = 0; i < length; ++i) {
            if (unreadable.count(address.value + i) != 0) {
                return false;
            }
        }
        for (std::uint32_t i = 0; i < length; ++i) {
            buffer[i] = ByteAt(address.value + i);
        }
        return true;
    }
    bool DecodeInstructionAt(const TargetAddress& address,
                             korva_vantle::DecodedInstruction& instruction) override {
        decoded.push_back(address.value);
        const auto found = decoder.find(address.value);
        if (found == decoder.end()) {
            return false;
        }
        instruction = found->second;
        return true;
    }
    bool GetProgramCounterAddress(TargetAddress& address) override {
        if (!hasPc) {
            return false;
        }
        address = TargetAddress(pc, TargetAddress::kind_32);
        return true;
    }
    bool ReadInstructionWord(const TargetAddress& address, std::uint32_t& word) override {
        std::vector<std::uint8_t> bytes(4);
        if (!ReadCode(address, 4, bytes.data())) {
            return false;
        }
        word = Words(bytes)[0];
        return true;
    }

private:
    std::map<std::uint64_t, std::uint8_t> bytes_;
};

} // namespace korva_vantle_test
