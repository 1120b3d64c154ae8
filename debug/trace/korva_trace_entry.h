#pragma once

// The words of a Korva trace. Every entry starts with a 16-bit trace word whose top bits give
// its kind; a move or release word names a unit and a register in it, a control word carries
// an eight-bit control code.

#include <cstdint>

class KorvaTraceEntry {
public:
    // The kinds; bits 15 to 12 of 9 and 12 make no kind (kError).
    enum KindCode : unsigned {
        kTag = 0,
        kControl = 8,
        kMarker = 10,
        kMove = 11,
        kRecord = 13,
        kRelease = 14,
        kAll = 15,
        kError = 255,
    };

    constexpr explicit KorvaTraceEntry(std::uint16_t word = 0) : word_(word) {}

    constexpr std::uint16_t Word() const { return word_; }
    constexpr unsigned Kind() const {
        const unsigned top = word_ >> 12;
        if ((top & 8u) == 0) {
            return kTag;
        }
        return top == 9 || top == 12 ? static_cast<unsigned>(kError) : top;
    }
    // Bits 11 to 9.
    constexpr unsigned Unit() const { return (word_ >> 9) & 7u; }
    // Bits 8 to 4.
    constexpr unsigned Register() const { return (word_ >> 4) & 0x1Fu; }
    // Bits 11 to 4.
    constexpr unsigned ControlCode() const { return (word_ >> 4) & 0xFFu; }

    // The four-character names of the trace text.
    const char* KindName() const { return KindName(Kind()); }
    const char* UnitName() const { return UnitName(Unit()); }
    static const char* KindName(unsigned kind);
    static const char* UnitName(unsigned unit);

private:
    std::uint16_t word_;
};

// A decoded trace record: its trace word with the PC, tag and data words that followed it
// (each 0 when the stream had none).
class KorvaTraceDataEntry : public KorvaTraceEntry {
public:
    constexpr KorvaTraceDataEntry() = default;
    constexpr KorvaTraceDataEntry(std::uint16_t word, std::uint32_t pc, std::uint32_t tag,
                                  std::uint32_t dataHigh, std::uint32_t dataLow)
        : KorvaTraceEntry(word), pc_(pc), tag_(tag), dataHigh_(dataHigh), dataLow_(dataLow) {}

    constexpr std::uint32_t PCWord() const { return pc_; }
    constexpr std::uint32_t TagWord() const { return tag_; }
    constexpr std::uint32_t DataHigh() const { return dataHigh_; }
    constexpr std::uint32_t DataLow() const { return dataLow_; }
    void SetDataHigh(std::uint32_t value) { dataHigh_ = value; }

    friend bool operator==(const KorvaTraceDataEntry& a, const KorvaTraceDataEntry& b) {
        return a.Word() == b.Word() && a.pc_ == b.pc_ && a.tag_ == b.tag_ &&
               a.dataHigh_ == b.dataHigh_ && a.dataLow_ == b.dataLow_;
    }

private:
    std::uint32_t pc_ = 0;
    std::uint32_t tag_ = 0;
    std::uint32_t dataHigh_ = 0;
    std::uint32_t dataLow_ = 0;
};
