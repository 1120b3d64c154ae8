#pragma once

// A one-bit signal between two processes, carried by a pipe: each set writes one byte and each
// successful wait consumes one. The two descriptors of a new event are handed to the other
// process, which wraps the end it uses.

#include "foundation/os/pipe.h"

#include <cstdint>
#include <memory>

namespace ipc {

class event {
public:
    // A new event on a new pipe.
    event();
    // Wraps a descriptor received from another process: the read end (for wait and is_set) or
    // the write end (for set). Such an event cannot be copied or give out its descriptors.
    event(int descriptor, bool is_read_end);
    event(const event& other);
    event& operator=(const event& other);
    event(event&& other) noexcept = default;
    event& operator=(event&& other) noexcept = default;
    ~event();

    void set();
    // Waits at most the given microseconds (negative: without limit) and consumes one set.
    bool wait(std::int64_t microseconds);
    // True while a set is waiting to be consumed; consumes nothing.
    bool is_set() const;

    int write_handle() const;
    int read_handle() const;

private:
    struct record;
    const record& checked(const event& other) const;

    std::shared_ptr<record> record_;
};

} // namespace ipc
