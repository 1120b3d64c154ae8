#pragma once

// Named shared-memory segments that unrelated processes of one host find by name. A segment is
// created on first use, mapped whole, and outlives every process that used it.

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace zel {

class shared_memory_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens the segment of the qualified name, creating it with size bytes (all zero, with the given
// access mode: readable and writable by every user unless told otherwise) when it does not
// exist; created tells which happened. An existing segment keeps its own size. A segment asked
// for as private to its owner (no group or other bits in the mode) must belong to this user and
// grant nobody else access, or it is refused. The returned pointer is the start of the mapping
// and keeps the segment open and mapped until its last copy goes; the segment itself is never
// removed.
boost::shared_ptr<void> shared_memory(const std::string& name, std::size_t size, bool& created,
                                      unsigned mode = 0666);

// The size of a mapping returned by shared_memory, 0 for any other pointer.
std::size_t shared_memory_size(const boost::shared_ptr<void>& mapping);

} // namespace zel
