#pragma once

// A Korva instruction codec that knows a handful of core words and their Vantle units from
// tables, for the tests of the Vantle code view and its fuzz program. As in the real instruction
// set, the first unit tells an instruction's length: a one-unit instruction is a unit of its
// table; a two-unit instruction starts with a prefix unit 0x8000 | h and stands for the core word
// h << 16 | second unit, whatever the second unit is. The codec keeps every call it answered, so a
// test can see which space the view asked an encoding for.

#include "korvasim/korva_codec.h"

#include <cstdint>
#include <vector>

namespace korva_codec_stand_in {

// Words of the standard tables.
// One unit each; the add also has a two-unit form, 0x8200 0x0001.
constexpr std::uint32_t kAddWord = 0x02000001;  // unit 0x1001
constexpr std::uint32_t kMoveWord = 0x03000002; // unit 0x1002
constexpr std::uint32_t kNopWord = 0xA0FFFFFE;  // unit 0x1FFE
constexpr std::uint32_t kTrapWord = 0x30000000; // unit 0x3000
// Two units each.
constexpr std::uint32_t kLoadWord = 0x04123456; // units 0x8412 0x3456
constexpr std::uint32_t kCallWord = 0x05ABCDEF; // units 0x85AB 0xCDEF
// No Vantle form.
constexpr std::uint32_t kCoreOnlyWord = 0x7FFFFFFF;

class TableCodec : public KorvaCoDec {
public:
    struct OneUnit {
        std::uint32_t coreWord;
        std::uint16_t unit;
    };
    struct Call {
        bool encode;
        // The word encoded, or the word decoded (0 when the units did not decode).
        std::uint32_t coreWord;
        std::uint16_t units[2];
        // The space of an encode, the length of a decode.
        int space;
        int result;
    };

    // The standard tables above.
    TableCodec();
    // prefixes: the upper halves h of the core words that have a two-unit form.
    TableCodec(std::vector<OneUnit> oneUnit, std::vector<std::uint16_t> prefixes);

    int Encode(std::uint32_t coreWord, std::uint16_t units[2], int space) override;
    int Decode(const std::uint16_t units[2], int length, std::uint32_t& coreWord) override;

    const std::vector<Call>& calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

private:
    const OneUnit* FindWord(std::uint32_t coreWord) const;
    bool IsPrefix(std::uint16_t high) const;

    std::vector<OneUnit> oneUnit_;
    std::vector<std::uint16_t> prefixes_;
    std::vector<Call> calls_;
};

} // namespace korva_codec_stand_in
