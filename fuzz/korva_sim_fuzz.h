#pragma once

// What the Korva simulator's fuzz programs share: the input reader, the context between guard
// words, the message sink, and the invariants of a context after any instruction (nothing
// written outside it, at most 7 read-pipeline entries, the queue's slots a ring).

#include "korvasim/sim/korva_marlstone_context.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace korva_sim_fuzz {

// Aborts with the program's name and the broken invariant when ok is false.
inline void Require(bool ok, const char* program, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", program, what);
        std::abort();
    }
}

inline void DropMessage(KORVAMARLSTONECONTEXT*, const char*, ...) {}

constexpr std::uint32_t kGuard = 0x5eadbeef;
constexpr std::size_t kGuardWords = 64;

struct Guarded {
    std::uint32_t before[kGuardWords];
    KORVAMARLSTONECONTEXT context;
    std::uint32_t after[kGuardWords];
};

inline void SetGuards(Guarded& g) {
    for (std::size_t i = 0; i < kGuardWords; ++i)
        g.before[i] = g.after[i] = kGuard;
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;

    bool Empty() const { return at >= size; }
    std::uint32_t Byte() { return at < size ? data[at++] : 0; }
    std::uint32_t Word() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= Byte() << (8 * i);
        return v;
    }
};

inline void CheckContext(const Guarded& g, const char* program) {
    for (std::size_t i = 0; i < kGuardWords; ++i)
        Require(g.before[i] == kGuard && g.after[i] == kGuard, program,
                "a write outside the context");
    const KORVAMARLSTONECONTEXT& k = g.context;
    Require(k.ulRdCount <= kPelnoxRdPipeEntries, program, "read pipeline count above 7");
    const PelnoxEventQueue* queue = k.pEventQueue;
    Require(queue != nullptr, program, "no event queue");
    const auto* first = reinterpret_cast<const PelnoxEvent*>(
        reinterpret_cast<const unsigned char*>(queue) + sizeof(PelnoxEventQueue));
    const PelnoxEvent* slot = queue->pRead;
    for (std::uint32_t i = 0; i < kPelnoxQueueSlots; ++i) {
        Require(slot >= first && slot < first + kPelnoxQueueSlots, program,
                "queue link outside its slots");
        slot = slot->pEvNext;
    }
    Require(slot == queue->pRead, program, "queue slots not a ring");
}

} // namespace korva_sim_fuzz
