#pragma once

// A block of memory shared between a process and a child that it starts: a nameless host
// segment that the creator maps and passes on by number, and that the child attaches by that
// number. The segment is marked for removal when a process lets go of it, so that the host
// frees it once the last process using it has let go or ended.

#include "foundation/os/ipc_exception.h"

#include <cstddef>
#include <memory>

namespace ipc {

// One mapping of a segment in this process.
struct shared_impl {
    shared_impl(int segment, void* mapped) : id(segment), address(mapped) {}
    shared_impl(const shared_impl&) = delete;
    shared_impl& operator=(const shared_impl&) = delete;
    // Unmaps the segment and marks it for removal.
    ~shared_impl();

    int id;
    void* address;
};

class shared {
public:
    // Creates and maps a new segment of size bytes, readable and writable by this user only.
    explicit shared(std::size_t size);
    // Maps the existing segment with this number.
    explicit shared(int id);

    int id() const noexcept { return impl_->id; }
    void* address() const noexcept { return address_; }

    void swap(shared& other) noexcept;

private:
    std::shared_ptr<shared_impl> impl_;
    void* address_ = nullptr;
};

} // namespace ipc
