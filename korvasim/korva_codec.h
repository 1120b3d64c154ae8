#pragma once

// The Korva instruction codec: translates between a 32-bit core instruction word and its Vantle
// form, one or two 16-bit units. The debugger shows Vantle code as core words, so every read of
// Vantle code is decoded and every write encoded through the codec of the core's variant.

#include "korvasim/library_context.h"

#include <cstdint>
#include <memory>

namespace korvadisasm {

// The codec over a library context's encoder state.
class CoDec {
public:
    // Over the given context, or a new one when it is empty; the encoder state is set up for the
    // ISA mode's form set. Throws std::runtime_error when no context can be made.
    CoDec(LibraryContextPtr context, std::uint32_t isaMode);
    // Releases the encoder table of the context, which leaves any other holder of the context
    // with a codec that encodes nothing and decodes nothing.
    virtual ~CoDec();
    CoDec(const CoDec&) = delete;
    CoDec& operator=(const CoDec&) = delete;

    // The Vantle form of the word in out (at most maxLength bytes, or the extended form only
    // with kPyrnExtendedOnly): its length, 2 or 4, or 0 when it has none.
    virtual int Encode(std::uint32_t word, std::uint8_t* out, int maxLength);
    // The number of bytes the form in occupies (2 or 4); word is 0xFFFFFFFF when the form is
    // unresolved.
    virtual int Decode(const std::uint8_t* in, int length, std::uint32_t& word);

    const LibraryContextPtr& context() const { return context_; }

private:
    LibraryContextPtr context_;
};

} // namespace korvadisasm

class KorvaCoDec;
using KorvaCoDecPtr = std::shared_ptr<KorvaCoDec>;

class KorvaCoDec {
public:
    // Space arguments of Encode: the usual one, and the one that asks for the two-unit form even
    // where one unit would do (the caller has reserved a word for the second unit).
    static constexpr int kSpaceNormal = 4;
    static constexpr int kSpaceTwoUnits = -5;
    // Results of Encode and Decode: one unit, two units. Anything else is a failure.
    static constexpr int kOneUnit = 2;
    static constexpr int kTwoUnits = 4;
    // The word Decode gives for units that no form matches.
    static constexpr std::uint32_t kUnresolved = 0xFFFFFFFF;

    // The codec of the core variant the processor type code names; empty for a code outside the
    // Korva family and when no context can be made.
    static KorvaCoDecPtr Create(std::uint32_t processorType);

    // A codec of the form set of the ISA mode, over a context of its own.
    explicit KorvaCoDec(std::uint32_t isaMode);
    virtual ~KorvaCoDec() = default;

    // Encodes the core word into units (unit 0 first): kOneUnit when unit 0 alone encodes it,
    // kTwoUnits when both units are needed, any other value when it has no Vantle form (or none
    // within the space). Units not written keep their values.
    virtual int Encode(std::uint32_t coreWord, std::uint16_t units[2], int space);
    // Decodes units (length is the 4 bytes the two units take; a unit beyond the length counts
    // as 0): kOneUnit when unit 0 alone is an instruction, kTwoUnits when it begins a two-unit
    // one. The core word is kUnresolved when no form matches.
    virtual int Decode(const std::uint16_t units[2], int length, std::uint32_t& coreWord);

protected:
    // For codecs that answer from tables of their own; this one encodes and decodes nothing.
    KorvaCoDec() = default;

private:
    std::shared_ptr<korvadisasm::CoDec> codec_;
};

// KorvaCoDec::Create, as a plain function for the callers that take a factory.
KorvaCoDecPtr CreateKorvaCoDec(std::uint32_t processorType);
