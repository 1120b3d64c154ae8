#pragma once

// Vantle code in the host's code view. Vantle code is a stream of 16-bit units; the host sees
// each unit as one 32-bit word of the code view (0xFFFF0000 | unit), so that code-view address A
// holds the unit at V(A) = ((A & 0x7FFFFF) >> 1) | (A & 0xFF800000). The translators serve that
// view inside the Vantle windows of threads that run Vantle code; the SWITCH decoding turns a
// Vantle SWITCH into the Korva SWITCH word that break handling knows.

#include "cores/framework/memory/translated_accessor.h"

#include <cstdint>

namespace korva_sim {

// What a translator asks of the processor about its threads.
class vantle_state {
public:
    virtual ~vantle_state() = default;
    virtual bool enabled(std::uint32_t thread) = 0;
    // Plain (memory type 0) accesses are translated too, after address_allowed.
    virtual bool checks_address() = 0;
    virtual bool address_allowed(std::uint32_t address) = 0;
};

// A state with fixed answers.
class static_vantle_state : public vantle_state {
public:
    static_vantle_state(bool enabled, bool checks_address, bool address_allowed)
        : enabled_(enabled), checks_(checks_address), allowed_(address_allowed) {}
    bool enabled(std::uint32_t) override { return enabled_; }
    bool checks_address() override { return checks_; }
    bool address_allowed(std::uint32_t) override { return allowed_; }

private:
    bool enabled_;
    bool checks_;
    bool allowed_;
};

// The Vantle unit address of a code-view address.
constexpr std::uint32_t vantle_unit_address(std::uint32_t address) {
    return ((address & 0x7FFFFFu) >> 1) | (address & 0xFF800000u);
}

struct vantle_switch {
    bool recognised = false;
    // Code-view bytes of the instruction: 4 or 8; 0 when not recognised.
    std::uint32_t length = 0;
    // The equivalent Korva SWITCH word; 0 when not recognised.
    std::uint32_t word = 0;
};

vantle_switch decode_vantle_switch(std::uint16_t first, std::uint16_t second);

class vantle_translator : public memory::translator {
public:
    enum class window { one_meg, eight_meg, pyrn };

    // The state is not owned and outlives the translator.
    vantle_translator(window kind, vantle_state& state) : kind_(kind), state_(state) {}

    bool covers(std::uint32_t thread, const TargetAddress& address, std::uint8_t type) override;
    // The base of the window holding the address.
    TargetAddress boundary(const TargetAddress& address, std::uint8_t type) override;
    void read(memory::accessor& inner, memory::request& r, std::uint8_t type) override;
    void write(memory::accessor& inner, const memory::request& r, std::uint8_t type) override;

    bool in_window(std::uint32_t address) const;

private:
    template <typename Access>
    void own_access(Access access);

    window kind_;
    vantle_state& state_;
    // Set while the translator makes its own access, which must reach memory untranslated.
    bool in_progress_ = false;
};

// Whether the address lies in a Vantle window of that kind.
bool in_vantle_window(vantle_translator::window kind, std::uint32_t address);

// The Pyrn window's translator, its own state: every thread runs Vantle code there and plain
// accesses are translated too.
class pyrn_translator : public vantle_translator {
public:
    pyrn_translator() : vantle_translator(window::pyrn, always_) {}

private:
    static_vantle_state always_{true, true, true};
};

} // namespace korva_sim
