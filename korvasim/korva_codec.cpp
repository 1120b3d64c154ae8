#include "korvasim/korva_codec.h"

#include "korvasim/korva_isa_mode.h"
#include "library/processor_type_codes.h"

#include <stdexcept>
#include <utility>

namespace {

constexpr std::uint32_t kKorvaFamily = 3;

} // namespace

namespace korvadisasm {

CoDec::CoDec(LibraryContextPtr context, std::uint32_t isaMode)
    : context_(context ? std::move(context) : CreateLibraryContext()) {
    const std::uint32_t version = KorvaVersionWord(isaMode) & 0xFFFF0000;
    PyrnEncInit(&context_->encoder, version, version);
}

CoDec::~CoDec() {
    PyrnEncRelease(&context_->encoder);
}

int CoDec::Encode(std::uint32_t word, std::uint8_t* out, int maxLength) {
    return PyrnEnc(&context_->encoder, word, out, maxLength);
}

int CoDec::Decode(const std::uint8_t* in, int length, std::uint32_t& word) {
    return PyrnDec(&context_->encoder, in, length, &word);
}

} // namespace korvadisasm

KorvaCoDecPtr KorvaCoDec::Create(std::uint32_t processorType) {
    if (ProcessorFamilyOf(processorType) != kKorvaFamily) {
        return nullptr;
    }
    try {
        return std::make_shared<KorvaCoDec>(KorvaIsaBase(processorType));
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

KorvaCoDec::KorvaCoDec(std::uint32_t isaMode)
    : codec_(std::make_shared<korvadisasm::CoDec>(LibraryContextPtr(), isaMode)) {}

int KorvaCoDec::Encode(std::uint32_t coreWord, std::uint16_t units[2], int space) {
    if (!codec_) {
        return 0;
    }
    std::uint8_t bytes[4] = {};
    const int result = codec_->Encode(coreWord, bytes, space);
    // Only the units of a form written are handed out.
    const int written = result == kOneUnit || result == kTwoUnits ? result / 2 : 0;
    for (int i = 0; i < written; ++i) {
        units[i] = std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return result;
}

int KorvaCoDec::Decode(const std::uint16_t units[2], int length, std::uint32_t& coreWord) {
    if (!codec_) {
        coreWord = kUnresolved;
        return 0;
    }
    const std::uint8_t bytes[4] = {std::uint8_t(units[0] & 0xFF), std::uint8_t(units[0] >> 8),
                                   std::uint8_t(units[1] & 0xFF), std::uint8_t(units[1] >> 8)};
    return codec_->Decode(bytes, length < 4 ? length : 4, coreWord);
}

KorvaCoDecPtr CreateKorvaCoDec(std::uint32_t processorType) {
    return KorvaCoDec::Create(processorType);
}
