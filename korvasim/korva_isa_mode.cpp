#include "korvasim/korva_isa_mode.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr std::uint32_t kKorva1Types[] = {0x1000, 0x1100, 0x1200, 0x1210, 0x1211,
                                          0x1220, 0x1221, 0x1222, 0x1298, 0x1299};

} // namespace

std::uint32_t KorvaIsaBase(std::uint32_t processorType) {
    const bool korva1 = std::find(std::begin(kKorva1Types), std::end(kKorva1Types),
                                  processorType) != std::end(kKorva1Types);
    return korva1 ? kKorvaIsaKorva1 : kKorvaIsaKorva2;
}

std::uint32_t KorvaVersionWord(std::uint32_t isaMode) {
    const std::uint32_t revision = (isaMode & 0x300) == kKorvaIsaKorva2 ? 0x02010000 : 0x01020000;
    return revision | (isaMode & kKorvaIsaVantle);
}
