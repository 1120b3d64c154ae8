#pragma once

// The Korva instruction codec: translates between a 32-bit core instruction word and its Vantle
// form, one or two 16-bit units. The debugger shows Vantle code as core words, so every read of
// Vantle code is decoded and every write encoded through the codec of the core's variant.

#include <cstdint>
#include <memory>

class KorvaCoDec {
public:
    // Space arguments of Encode: the usual one, and the one that asks for the two-unit form even
    // where one unit would do (the caller has reserved a word for the second unit).
    static constexpr int kSpaceNormal = 4;
    static constexpr int kSpaceTwoUnits = -5;
    // Results of Encode and Decode: one unit, two units. Anything else is a failure.
    static constexpr int kOneUnit = 2;
    static constexpr int kTwoUnits = 4;

    virtual ~KorvaCoDec() = default;

    // Encodes the core word into units (unit 0 first): kOneUnit when unit 0 alone encodes it,
    // kTwoUnits when both units are needed, any other value when it has no Vantle form.
    virtual int Encode(std::uint32_t coreWord, std::uint16_t units[2], int space) = 0;
    // Decodes units (length is the 4 bytes the two units take): kOneUnit when unit 0 alone is an
    // instruction, kTwoUnits when both form one, any other value when they do not decode. The
    // core word is set only on success.
    virtual int Decode(const std::uint16_t units[2], int length, std::uint32_t& coreWord) = 0;
};

using KorvaCoDecPtr = std::shared_ptr<KorvaCoDec>;

// The codec of the core variant the processor type code names; empty for a code outside the
// Korva family and when the codec cannot be built. No variant's codec tables are built into
// this library yet, so every code gives none and callers take their no-codec paths.
KorvaCoDecPtr CreateKorvaCoDec(std::uint32_t processorType);
