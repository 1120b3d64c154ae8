#pragma once

// The address kind of a core's program-file multiplexer, asked of it through the object-file
// interface. Kept apart because the multiplexer's header and the thread headers each name the
// overlay handles.

#include <memory>

class CObjFile;

namespace xq_test {

int AddressKindOf(const std::shared_ptr<CObjFile>& objectFile);

} // namespace xq_test
