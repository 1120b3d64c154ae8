#include "foundation/os/shared_memory.h"

#include <errno.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <utility>

namespace ipc {

namespace {

const char* const shared_memory_create_failed = "Could not create shared memory";
const char* const map_failed = "Could not map shared memory";

void* map(int id) {
    void* address = ::shmat(id, nullptr, 0);
    return address == reinterpret_cast<void*>(-1) ? nullptr : address;
}

} // namespace

shared_impl::~shared_impl() {
    ::shmctl(id, IPC_RMID, nullptr);
    ::shmdt(address);
}

shared::shared(std::size_t size) {
    const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) {
        throw shared_exception(shared_memory_create_failed, errno);
    }
    void* address = map(id);
    if (address == nullptr) {
        const int error = errno;
        ::shmctl(id, IPC_RMID, nullptr); // leave nothing behind
        throw shared_exception(map_failed, error);
    }
    try {
        impl_ = std::make_shared<shared_impl>(id, address);
    } catch (...) {
        ::shmctl(id, IPC_RMID, nullptr);
        ::shmdt(address);
        throw;
    }
    address_ = address;
}

shared::shared(int id) {
    void* address = map(id);
    if (address == nullptr) {
        throw shared_exception(map_failed, errno);
    }
    try {
        impl_ = std::make_shared<shared_impl>(id, address);
    } catch (...) {
        ::shmdt(address);
        throw;
    }
    address_ = address;
}

void shared::swap(shared& other) noexcept {
    std::swap(impl_, other.impl_);
    std::swap(address_, other.address_);
}

} // namespace ipc
