#pragma once

// The progress interface of the object-file readers, and the translator through which a file
// being loaded sees the addresses of its target.

#include <cstdint>

class CBrenmoorProgress {
public:
    virtual ~CBrenmoorProgress() = default;
    virtual int CurrentPhase() = 0;
    virtual int PhaseTotal() = 0;
    // One step of a stage; false asks for the processing to be cancelled.
    virtual bool Step(int base_message, int stage_message, std::int64_t position,
                      std::int64_t total, int extra) = 0;
};

// The shared progress object that nobody watches: it never cancels.
CBrenmoorProgress* DummyBrenmoorProgress();

// Word A and word B are two words of the description of the section whose address is
// translated (its attributes and its address space).
class CBrenmoorAddressTranslatorInterface {
public:
    virtual ~CBrenmoorAddressTranslatorInterface() = default;
    virtual void Refresh() {}
    virtual std::uint64_t Translate(const std::uint64_t& address, std::uint32_t /*wordA*/,
                                    std::uint32_t /*wordB*/) {
        return address;
    }
};

// The shared translator that answers every address unchanged.
CBrenmoorAddressTranslatorInterface* IdentityAddressTranslator();
