/*
 * Translates between core words and one or two 16-bit units by searching two small tables, one of
 * whole words and one of upper halves. Encode and Decode share these tables, which stay as
 * constructed, and both append their outcome to one call log, failures included.
 */
#include "testing/korva_codec_stand_in/korva_codec_stand_in.h"

#include <algorithm>
#include <utility>

namespace korva_codec_stand_in {

namespace {

// The failure a real codec gives for a word or units it does not know.
constexpr int kUnknown = -1;
constexpr std::uint16_t kPrefixBit = 0x8000;

} // namespace

// 0x0200 is the upper half of kAddWord, which gives that word both a one-unit and a two-unit form.
TableCodec::TableCodec()
    : TableCodec({{kAddWord, 0x1001}, {kMoveWord, 0x1002}, {kNopWord, 0x1FFE}, {kTrapWord, 0x3000}},
                 {0x0200, 0x0412, 0x05AB}) {}

TableCodec::TableCodec(std::vector<OneUnit> oneUnit, std::vector<std::uint16_t> prefixes)
    : oneUnit_(std::move(oneUnit)), prefixes_(std::move(prefixes)) {}

const TableCodec::OneUnit* TableCodec::FindWord(std::uint32_t coreWord) const {
    for (const OneUnit& entry : oneUnit_) {
        if (entry.coreWord == coreWord) {
            return &entry;
        }
    }
    return nullptr;
}

// An upper half with bit 15 set is refused, since adding the prefix bit would make 0x8200 and
// 0x0200 the same unit.
bool TableCodec::IsPrefix(std::uint16_t high) const {
    return high < kPrefixBit &&
           std::find(prefixes_.begin(), prefixes_.end(), high) != prefixes_.end();
}

int TableCodec::Encode(std::uint32_t coreWord, std::uint16_t units[2], int space) {
    const OneUnit* one = FindWord(coreWord);
    const std::uint16_t high = std::uint16_t(coreWord >> 16);
    int result = kUnknown;
    // When two units are asked for, kAddWord becomes 0x8200 0x0001, but kMoveWord, whose upper
    // half is no prefix, still gives 0x1002.
    if (one != nullptr && (space != kSpaceTwoUnits || !IsPrefix(high))) {
        units[0] = one->unit;
        units[1] = 0;
        result = kOneUnit;
    } else if (IsPrefix(high)) {
        units[0] = std::uint16_t(kPrefixBit | high);
        units[1] = std::uint16_t(coreWord);
        result = kTwoUnits;
    }
    calls_.push_back(Call{true, coreWord, {units[0], units[1]}, space, result});
    return result;
}

int TableCodec::Decode(const std::uint16_t units[2], int length, std::uint32_t& coreWord) {
    int result = kUnknown;
    std::uint32_t word = 0;
    if (length == 4) {
        for (const OneUnit& entry : oneUnit_) {
            if (entry.unit == units[0]) {
                word = entry.coreWord;
                result = kOneUnit;
                break;
            }
        }
        if (result == kUnknown && (units[0] & kPrefixBit) != 0 &&
            IsPrefix(std::uint16_t(units[0] & ~kPrefixBit))) {
            // Units 0x8412 0x3456 give 0x0412 << 16 | 0x3456 = 0x04123456.
            word = std::uint32_t(units[0] & ~kPrefixBit) << 16 | units[1];
            result = kTwoUnits;
        }
    }
    // On failure the caller's word is left as it was.
    if (result != kUnknown) {
        coreWord = word;
    }
    calls_.push_back(Call{false, word, {units[0], units[1]}, length, result});
    return result;
}

} // namespace korva_codec_stand_in
