/*
 * Translates between mode words and their text through tables that pair each name with its bits.
 * Parsing looks up the part before the first '+' and then ORs in extension bits from the table of
 * the family that matched. Naming tests the families in a fixed order and walks the same tables.
 * Two further functions list the words a family offers and reduce a word to the bits the MIPS
 * decoders use.
 */
#include "disasm/isa_mode_text.h"

#include <stdexcept>

namespace disasm {
namespace {

struct keyword {
    const char* text;
    std::uint32_t bits;
};

constexpr keyword mips_isas[] = {
    {"mips32", IsaMips32},
    {"mips64", IsaMips64},
    {"micromips", IsaMicroMips},
    {"micromips64", IsaMicroMips64},
    {"mips16", IsaMips16},
    {"mips32r6", IsaMips32R6},
    {"mips64r6", IsaMips64R6},
    {"micromipsr6", IsaMicroMipsR6},
    {"micromips64r6", IsaMicroMips64R6},
    {"mips16e2", IsaMips16e2},
    {"nanomips", IsaNanoMips},
    {"nanomips64", IsaNanoMips64},
};

constexpr keyword mips_ases[] = {
    {"3d", Ase3d},   {"smart", AseSmart}, {"mt", AseMt},     {"dsp", AseDsp},
    {"msa", AseMsa}, {"macro", AseMacro}, {"copy", AseCopy}, {"nms", AseNms},
};

// Both "korva" and "korva2" give 0x200, which IsaModeName prints as "korva2".
constexpr keyword korva_isas[] = {
    {"korva", IsaKorva2}, {"korva1", IsaKorva1}, {"korva2", IsaKorva2}};

// These bits overlap the MIPS extension flags (0x1 is also Ase3d), so a flag has a meaning only
// together with its ISA, and each ISA must be paired with its own table.
constexpr keyword korva_ases[] = {{"vantle", 0x1}, {"dsp", 0x2}, {"fpu", 0x4}};

constexpr keyword other_isas[] = {{"jov", IsaJov}, {"shader", IsaShader}, {"auto", IsaAuto}};

template <std::size_t N>
const keyword* Lookup(const keyword (&table)[N], const std::string& text) {
    for (const keyword& entry : table) {
        if (text == entry.text) {
            return &entry;
        }
    }
    return nullptr;
}

template <std::size_t N>
std::uint32_t AddAses(std::uint32_t word, const std::string& tail, const keyword (&table)[N],
                      const std::string& text) {
    std::size_t at = 0;
    // For the tail "dsp++msa" the pieces are "dsp", an empty one and "msa", which add 0x08 and
    // 0x10. An empty tail is one empty piece; at then becomes 1, past the size, and the loop ends.
    while (at <= tail.size()) {
        std::size_t end = tail.find('+', at);
        if (end == std::string::npos) {
            end = tail.size();
        }
        const std::string piece = tail.substr(at, end - at);
        if (!piece.empty()) {
            const keyword* ase = Lookup(table, piece);
            if (ase == nullptr) {
                throw std::runtime_error("Unrecognised ASE " + piece + " in ISA format : " + text);
            }
            word |= ase->bits;
        }
        at = end + 1;
    }
    return word;
}

template <std::size_t N>
std::string Suffixes(std::uint32_t word, const keyword (&table)[N]) {
    std::string text;
    // Suffixes come out in table order, not as they were written: "mips32+msa+dsp" is named
    // "mips32+dsp+msa".
    for (const keyword& ase : table) {
        if (word & ase.bits) {
            text += std::string("+") + ase.text;
        }
    }
    return text;
}

} // namespace

std::uint32_t ParseIsaFormat(const std::string& text) {
    const std::size_t plus = text.find('+');
    // Without a '+' the position is npos, and substr then takes the whole text as the head.
    const std::string head = text.substr(0, plus);
    const std::string tail = plus == std::string::npos ? std::string() : text.substr(plus + 1);
    if (const keyword* isa = Lookup(mips_isas, head)) {
        return AddAses(isa->bits, tail, mips_ases, text);
    }
    if (const keyword* isa = Lookup(other_isas, head)) {
        return isa->bits;
    }
    if (const keyword* isa = Lookup(korva_isas, head)) {
        return AddAses(isa->bits, tail, korva_ases, text);
    }
    throw std::runtime_error("Unrecognised ISA " + head + " in ISA format : " + text);
}

std::string IsaModeName(std::uint32_t isaMode) {
    if (isaMode == IsaAuto) {
        return "auto";
    }
    // The order of the tests decides the name of a word with bits of several families: 0x100200 is
    // "jov", not "korva2".
    if (isaMode & IsaJov) {
        return "jov";
    }
    if (isaMode & (IsaKorva1 | IsaKorva2)) {
        const bool only1 = (isaMode & (IsaKorva1 | IsaKorva2)) == IsaKorva1;
        return std::string(only1 ? "korva1" : "korva2") + Suffixes(isaMode, korva_ases);
    }
    if (isaMode & IsaShader) {
        return "shader";
    }
    // Every ISA the parser knows is named, so a name always parses back to its word. An ISA
    // number without a name still shows its extensions.
    const std::uint32_t field = isaMode & IsaMipsField;
    std::string base;
    for (const keyword& isa : mips_isas) {
        if (isa.bits == field) {
            base = isa.text;
        }
    }
    return base + Suffixes(isaMode, mips_ases);
}

void SupportedIsaModes(std::vector<std::uint32_t>& modes, std::uint32_t family, bool includeAuto) {
    if (includeAuto) {
        modes.push_back(IsaAuto);
    }
    switch (family) {
    case 3:
        modes.push_back(IsaKorva2);
        break;
    case 4:
        modes.push_back(IsaJov);
        break;
    case 5:
    case 9:
        // The leading word names no set of its own; the lists of the MIPS families start with it.
        modes.insert(modes.end(), {0x10000000u, IsaMips32, IsaMips32R6, IsaMips64, IsaMips64R6,
                                   IsaMicroMips, IsaMicroMipsR6, IsaNanoMips, IsaMicroMips64,
                                   IsaMicroMips64R6, IsaNanoMips64, IsaMips16, IsaMips16e2});
        break;
    case 8:
        modes.push_back(IsaShader);
        break;
    default:
        break;
    }
}

std::uint32_t NormalizeIsaMode(std::uint32_t isaMode) {
    const std::uint32_t isa = isaMode & IsaMipsField;
    // The fields are compared in place, so 0x01000000 to 0x0A000000 pass. The nanoMIPS sets lie
    // above that: 0x0D000081 loses its field here and AseNms in the next line, which leaves 0x1.
    const std::uint32_t kept = isa >= IsaMips32 && isa <= IsaMips16e2 ? isa : 0;
    return kept | (isaMode & (Ase3d | AseSmart | AseMt | AseDsp | AseMsa | AseMacro | AseCopy));
}

} // namespace disasm
