#pragma once

// An adaptor that makes misaligned requests legal: it widens them to the inner accessor's
// alignment, reading what it needs to keep the bytes around a misaligned write.

#include "cores/framework/memory/accessor_adaptor.h"

namespace memory {

class misaligned_accessor : public accessor_adaptor {
public:
    using accessor_adaptor::accessor_adaptor;

    // A misaligned read reads the widened range and hands back the requested bytes.
    void read(request& r) override;
    // A misaligned write first reads the bytes of the widened range that it does not replace
    // (one read, or a head and a tail), then writes the widened range. Nothing is written when
    // one of those reads fails.
    void write(const request& r) override;
    // Asks about the range widened to the read alignment.
    bool is_mapped(std::uint8_t type, const zel::address_range& range) override;
};

} // namespace memory
