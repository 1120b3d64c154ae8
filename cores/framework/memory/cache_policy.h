#pragma once

// What a core model does to keep the target's caches coherent after memory was written behind
// their back (for example synchronising the instruction cache after code was written).

#include "foundation/numbers/basic_accessor.h"

namespace cache {

class policy {
public:
    virtual ~policy() = default;
    // Called with each request just written; its failures reach the writer.
    virtual void after_write(const memory::request& written) = 0;
};

} // namespace cache
