#pragma once

// Waiting for network events: a caller puts the waitables it cares about into a wait set, each
// for reading, writing or errors, and waits with a time-out on the monotonic clock. The
// signaller is a waitable that another thread can make ready to end a wait early.

#include "foundation/log/logger.h"
#include "foundation/net/tcp.h"
#include "foundation/net/waitable.h"

#include <cstdint>
#include <vector>

namespace zel {
namespace sockets {

// Time-outs are counts of microseconds; this value means no time-out, and 0 means look once.
constexpr std::uint64_t no_timeout = ~std::uint64_t{0};

enum class wait_event : int { read = 1, write = 2, error = 3 };

struct wait_result {
    // The ready descriptor, or no_descriptor when the wait timed out.
    int descriptor = no_descriptor;
    // read for a time-out.
    wait_event event = wait_event::read;

    bool timed_out() const noexcept { return descriptor == no_descriptor; }
};

// The descriptors to wait on, in three lists: read, write and error. Within a list the most
// recently added descriptor comes first. The set does not own the waitables it names.
class wait_set {
public:
    wait_set() = default;

    // Each adds the waitable's descriptor to its list; a waitable without one adds nothing.
    void add(const waitable& w) { add_descriptor(reading, w); }
    void add_write(const waitable& w) { add_descriptor(writing, w); }
    void add_error(const waitable& w) { add_descriptor(errors, w); }

    bool empty() const noexcept;

private:
    enum list_index { reading = 0, writing = 1, errors = 2 };
    void add_descriptor(list_index list, const waitable& w);

    // Oldest first; walked backwards.
    std::vector<int> lists_[3];

    friend wait_result wait(const wait_set& set, std::uint64_t timeout);
};

// Waits until one descriptor of the set is ready or the time-out has passed, and reports one
// ready descriptor: readability before writability before errors, and within a list the most
// recently added. Interrupted waits go on with the time that is left. A failing wait throws
// failure built from the error number (EBADF for a descriptor that is not open). Waiting
// without a time-out on an empty set would never end and throws failure instead.
wait_result wait(const wait_set& set, std::uint64_t timeout);

// The same in 20 slices, reporting 0, 5 ... 95 percent before each slice and 100 at the end;
// stops early when a descriptor is ready or the progress object asks to stop.
wait_result wait_with_progress(const wait_set& set, zel::progress& progress, std::uint64_t timeout);

// Whether the waitable, which must hold a descriptor, becomes readable within the time-out.
bool wait_readable(const waitable& w, std::uint64_t timeout);
bool is_readable(const waitable& w);

// A waitable that any thread can make ready by writing into a pipe. Nothing reads the pipe, so
// once signalled it stays ready until some reader drains it.
class signaller : public waitable {
public:
    // Throws error "Failed to create pipe for signaller" with the system's error number.
    signaller();

    // The read end.
    int descriptor() const override { return read_end_.descriptor(); }

    // Throws error "Failed to write data to signaller pipe" with the system's error number.
    void signal();
    // Drains the signals written so far, so that the signaller is no longer ready. Only for a
    // time when nobody waits on it: a waiter could miss a signal drained under it.
    void clear();

private:
    tcp::socket read_end_;
    tcp::socket write_end_;
};

} // namespace sockets
} // namespace zel
