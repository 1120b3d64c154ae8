#include "debug/threads/korva/korva_vantle_view.h"

#include "debug/threads/previous_address.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace korva_vantle {

const char* const kMaskedDataWarning =
    "Detected loadable vantle code sections with data in parts of the values that are masked "
    "out, data = 0x%02x";

namespace {

constexpr std::uint8_t kCoreInstructionSize = 4;
constexpr std::uint8_t kTwoUnitInstructionSize = 8;
// The decoder's flag of the second word of a two-word instruction.
constexpr std::uint8_t kSecondWordFlag = 0x80;
// The window a disassembler is given around an instruction, and the bytes reserved for it.
constexpr std::uint32_t kWindowLead = 16;
constexpr std::uint32_t kWindowLength = 32;
constexpr std::uint32_t kWindowBuffer = 36;
constexpr std::uint32_t kWindowTrail = 20;

std::uint64_t WidthMask(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_32 ? 0xFFFFFFFFull : ~0ull;
}

TargetAddress Offset(const TargetAddress& address, std::uint64_t offset) {
    TargetAddress moved = address;
    moved.value = (address.value + offset) & WidthMask(address);
    return moved;
}

TargetAddress Back(const TargetAddress& address, std::uint64_t offset) {
    TargetAddress moved = address;
    moved.value = (address.value - offset) & WidthMask(address);
    return moved;
}

std::uint32_t LoadWord(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

void StoreWord(std::uint32_t word, std::uint8_t* bytes) {
    for (int k = 0; k < 4; ++k) {
        bytes[k] = std::uint8_t(word >> (8 * k));
    }
}

void AddError(CodeTranslationErrors* errors, msg::Number message, const TargetAddress& address,
              std::uint32_t word) {
    if (errors != nullptr) {
        errors->push_back(CodeTranslationError{Messages[message], address, word});
    }
}

bool LimitCuts(const TargetAddress& limit, const TargetAddress& a) {
    return limit.kind != TargetAddress::kind_unset && limit.value != 0 && a.value < limit.value &&
           limit.value < a.value + kTwoUnitInstructionSize;
}

} // namespace

void VantleViewHost::EncodeWords(KorvaVantleView& view, const TargetAddress& address,
                                 std::uint64_t length, std::uint32_t* words,
                                 CodeTranslationErrors* errors) {
    view.EncodeVantleWords(address, length, words, errors);
}

void VantleViewHost::DecodeWords(KorvaVantleView& view, const TargetAddress& address,
                                 std::uint64_t length, std::uint32_t* words, bool& incomplete,
                                 const TargetAddress& limit, CodeTranslationErrors* errors) {
    view.DecodeVantleWords(address, length, words, incomplete, limit, errors);
}

KorvaVantleView::KorvaVantleView(VantleViewHost& host, CodecFactory factory)
    : host_(host), factory_(factory ? std::move(factory) : CodecFactory(&CreateKorvaCoDec)) {}

bool KorvaVantleView::IsVantleRange(const TargetAddress& address, std::uint64_t length) {
    if (!host_.HasVantle()) {
        return false;
    }
    if (host_.IsVantleCodeAddress(address) || host_.IsVantleCodeAddress(Offset(address, length))) {
        return true;
    }
    const std::uint64_t step = host_.GetVantleRegionGranularity();
    if (step == 0) {
        return false;
    }
    for (std::uint64_t probe = step; probe < length; probe += step) {
        if (host_.IsVantleCodeAddress(Offset(address, probe))) {
            return true;
        }
    }
    return false;
}

KorvaCoDecPtr KorvaVantleView::GetVantleCodec(CodeTranslationErrors* errors,
                                              const TargetAddress& address) {
    KorvaCoDecPtr codec = host_.StoredCodec();
    if (!codec) {
        codec = factory_(host_.ProcessorType());
        if (codec) {
            host_.StoreCodec(codec);
        } else {
            AddError(errors, msg::kDownloadError, address, 0);
        }
    }
    return codec;
}

void KorvaVantleView::EncodeVantleWords(const TargetAddress& address, std::uint64_t length,
                                        std::uint32_t* words, CodeTranslationErrors* errors) {
    const KorvaCoDecPtr codec = GetVantleCodec(errors, address);
    if (!codec) {
        return;
    }
    const std::uint64_t n = length / 4;
    bool afterMarker = false;
    for (std::uint64_t i = 0; i < n; ++i) {
        const TargetAddress a = Offset(address, 4 * i);
        if (!host_.IsVantleCodeAddress(a)) {
            continue;
        }
        const std::uint32_t w = words[i];
        std::uint16_t units[2] = {0, 0};
        const int result = codec->Encode(
            w, units, afterMarker ? KorvaCoDec::kSpaceTwoUnits : KorvaCoDec::kSpaceNormal);
        if (w == kExtendedMarker) {
            afterMarker = true;
            continue;
        }
        if (result == KorvaCoDec::kOneUnit) {
            if (afterMarker) {
                AddError(errors, msg::kVantleCoreInExtended, a, w);
            }
            words[i] = kMaskedHalf | units[0];
        } else if (result == KorvaCoDec::kTwoUnits) {
            if (!afterMarker) {
                AddError(errors, msg::kVantleExtendedTooLarge, a, w);
            }
            if (i > 0 && afterMarker) {
                words[i - 1] = kMaskedHalf | units[0];
            }
            words[i] = kMaskedHalf | units[1];
        } else {
            AddError(errors, msg::kVantleUnknownInstruction, a, w);
            words[i] = kMaskedHalf;
        }
        afterMarker = false;
    }
}

void KorvaVantleView::DecodeVantleWords(const TargetAddress& address, std::uint64_t length,
                                        std::uint32_t* words, bool& incomplete,
                                        const TargetAddress& limit, CodeTranslationErrors* errors) {
    incomplete = false;
    const KorvaCoDecPtr codec = GetVantleCodec(errors, address);
    if (!codec) {
        return;
    }
    const std::uint64_t n = length / 4;
    for (std::uint64_t i = 0; i < n; ++i) {
        const TargetAddress a = Offset(address, 4 * i);
        if (!host_.IsVantleCodeAddress(a)) {
            continue;
        }
        const std::uint16_t units[2] = {std::uint16_t(words[i]),
                                        std::uint16_t(i + 1 < n ? words[i + 1] : 0)};
        std::uint32_t core = 0;
        const int result = codec->Decode(units, 4, core);
        if (result == KorvaCoDec::kOneUnit) {
            words[i] = core;
        } else if (result == KorvaCoDec::kTwoUnits) {
            if (LimitCuts(limit, a)) {
                // The second unit lies beyond what the caller may see: it is decoded on its own.
                words[i] = kCutInstruction;
                continue;
            }
            words[i] = kExtendedMarker;
            if (i + 1 == n) {
                incomplete = true;
                return;
            }
            words[i + 1] = core;
            ++i;
        } else {
            AddError(errors, msg::kVantleDecodeUnknown, a,
                     std::uint32_t(units[0]) << 16 | units[1]);
        }
    }
}

bool KorvaVantleView::TranslateCodeAccess(bool read, const TargetAddress& address,
                                          std::uint64_t length, std::uint8_t* buffer,
                                          bool& incomplete, const TargetAddress& limit,
                                          CodeTranslationErrors* errors) {
    incomplete = false;
    if (IsVantleRange(address, length)) {
        TargetAddress at = address;
        if (at.value % 4 != 0) {
            const std::uint64_t skip = std::min<std::uint64_t>(4 - at.value % 4, length);
            if (read) {
                std::memset(buffer, 0, skip);
            }
            at = Offset(at, skip);
            buffer += skip;
            length -= skip;
        }
        if (length != 0) {
            std::vector<std::uint32_t> words(length / 4);
            for (std::size_t i = 0; i < words.size(); ++i) {
                words[i] = LoadWord(buffer + 4 * i);
            }
            if (read) {
                host_.DecodeWords(*this, at, length, words.data(), incomplete, limit, errors);
            } else {
                host_.EncodeWords(*this, at, length, words.data(), errors);
            }
            for (std::size_t i = 0; i < words.size(); ++i) {
                StoreWord(words[i], buffer + 4 * i);
            }
        }
    }
    return errors != nullptr ? !errors->empty() : true;
}

std::uint8_t KorvaVantleView::GetMinInstructionSize() {
    return kCoreInstructionSize;
}

std::uint8_t KorvaVantleView::GetMaxInstructionSize() {
    return host_.HasVantle() ? kTwoUnitInstructionSize : kCoreInstructionSize;
}

void KorvaVantleView::GetMinMaxInstrSizesAtAddress(const TargetAddress& address,
                                                   std::uint8_t& minimum, std::uint8_t& maximum) {
    if (host_.HasVantle() && host_.IsVantleCodeAddress(address)) {
        minimum = GetMinInstructionSize();
        maximum = GetMaxInstructionSize();
    } else {
        minimum = kCoreInstructionSize;
        maximum = kCoreInstructionSize;
    }
}

std::vector<std::uint8_t> KorvaVantleView::GetInstrSizes() {
    if (host_.HasVantle()) {
        return {kTwoUnitInstructionSize, kCoreInstructionSize};
    }
    return {kCoreInstructionSize};
}

TargetAddress KorvaVantleView::GetPreviousInstruction(const TargetAddress& address) {
    TargetAddress previous = Back(address, GetMaxInstructionSize());
    if (host_.HasVantle()) {
        previous = Back(address, GetMinInstructionSize());
        if (previous.value < address.value) {
            DecodedInstruction decoded;
            if (host_.DecodeInstructionAt(previous, decoded) &&
                decoded.size == kCoreInstructionSize && (decoded.flags & kSecondWordFlag) != 0) {
                previous = Back(address, GetMaxInstructionSize());
            }
        }
    }
    if (previous.value > address.value) {
        throw PreviousAddressWouldWrap();
    }
    return previous;
}

bool KorvaVantleView::ReadInstructionWindow(InstructionWindow& window) {
    const TargetAddress& address = window.address;
    if (address.value < kWindowLead || Offset(address, kWindowTrail).value < address.value) {
        return false;
    }
    const TargetAddress start = Back(address, kWindowLead);
    window.buffer.assign(kWindowBuffer, 0);
    if (!host_.ReadCode(start, kWindowLength, window.buffer.data())) {
        window.buffer.clear();
        return false;
    }
    window.address = start;
    window.length = kWindowLength;
    window.offset = kWindowLead;
    return true;
}

bool KorvaVantleView::ReadInstructionAtPC(std::uint32_t& word) {
    TargetAddress pc;
    if (!host_.GetProgramCounterAddress(pc)) {
        return false;
    }
    if (host_.HasVantle() && host_.IsVantleCodeAddress(pc)) {
        std::uint8_t bytes[8] = {};
        const bool read = host_.ReadCode(pc, sizeof bytes, bytes);
        bool incomplete = false;
        TranslateCodeAccess(true, pc, sizeof bytes, bytes, incomplete, TargetAddress(), nullptr);
        const std::uint32_t first = LoadWord(bytes);
        word = read && first == kExtendedMarker ? LoadWord(bytes + 4) : first;
        return read;
    }
    std::uint8_t bytes[4] = {};
    const bool read = host_.ReadCode(pc, sizeof bytes, bytes);
    word = LoadWord(bytes);
    return read;
}

bool KorvaVantleView::IsHostCallTrapAt(const TargetAddress& address) {
    std::uint32_t word = 0;
    if (!host_.ReadInstructionWord(address, word)) {
        return false;
    }
    if (host_.HasVantle() && host_.IsVantleCodeAddress(address)) {
        return word == kVantleHostCallTrap;
    }
    return word == kCoreHostCallTrap;
}

MemoryAccessResults
KorvaVantleView::CompareDownloadedData(std::uint8_t* readBack, const std::uint8_t* expected,
                                       std::uint64_t length, const TargetAddress& address,
                                       const std::uint32_t attributes[4],
                                       const DownloadComparison& baseComparison) {
    MemoryAccessResults warnings;
    const bool readBackAccess = attributes[0] == 2 || (attributes[0] == 0 && attributes[1] == 1);
    if (host_.HasVantle() && readBackAccess && IsVantleRange(address, length)) {
        for (std::uint64_t i = 0; i < length; ++i) {
            const TargetAddress at = Offset(address, i);
            if ((at.value & 2) == 0 || readBack[i] == expected[i]) {
                continue;
            }
            readBack[i] = expected[i];
            if (expected[i] != 0) {
                char text[160];
                std::snprintf(text, sizeof text, kMaskedDataWarning, unsigned(expected[i]));
                warnings.Append(MemoryAccessResult{at, 1, kVerifyWarningCode, text});
            }
        }
    }
    MemoryAccessResults results = baseComparison(readBack, expected, length, address);
    results.AppendAll(warnings);
    return results;
}

} // namespace korva_vantle
