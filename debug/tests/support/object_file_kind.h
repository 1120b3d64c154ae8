#pragma once

// The address kind of a core's program-file multiplexer, asked of the multiplexer itself. Kept
// apart because the multiplexer's header and the thread headers each name the overlay handles.

#include <memory>

class CObjFileMux;

namespace xq_test {

int AddressKindOf(const std::shared_ptr<CObjFileMux>& objectFile);

} // namespace xq_test
