#pragma once

// What a core model does to keep the target's caches coherent after memory was written behind
// their back (for example synchronising the instruction cache after code was written): writes
// are noted as they happen, and acted on before a thread runs again.

#include "foundation/numbers/basic_accessor.h"

#include <cstdint>

namespace cache {

class policy {
public:
    virtual ~policy() = default;
    // Before the thread runs.
    virtual void flush_thread(std::uint32_t thread) = 0;
    // Acts on the writes noted for the thread; called for every thread before a resume.
    virtual void apply_pending(std::uint32_t thread) = 0;
    // Called with each request just written; its failures reach the writer.
    virtual void note_write(const memory::request& written) = 0;
    // Forgets every noted write.
    virtual void clear_pending() = 0;
};

// A policy that does nothing; models whose caches need no care, or that act on single writes,
// start from it.
class no_flushing : public policy {
public:
    void flush_thread(std::uint32_t) override {}
    void apply_pending(std::uint32_t) override {}
    void note_write(const memory::request&) override {}
    void clear_pending() override {}
};

} // namespace cache
