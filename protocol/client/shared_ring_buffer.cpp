#include "protocol/client/shared_ring_buffer.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "foundation/ipc/shared_memory_segment.h"
#include "foundation/text/strings.h"

namespace Nail {

namespace {

// Both locks, process first, for every operation on the ring.
class ring_lock {
public:
    ring_lock(std::recursive_mutex& process, zel::named_mutex& named)
        : process_(process), named_(named) {
        process_.lock();
        try {
            named_.lock();
        } catch (...) {
            process_.unlock();
            throw;
        }
    }
    ~ring_lock() {
        named_.unlock();
        process_.unlock();
    }
    ring_lock(const ring_lock&) = delete;
    ring_lock& operator=(const ring_lock&) = delete;

private:
    std::recursive_mutex& process_;
    zel::named_mutex& named_;
};

constexpr unsigned ring_private_mode = 0600;

} // namespace

SharedRingBuffer::SharedRingBuffer(std::recursive_mutex& process_mutex, const std::string& name,
                                   std::uint32_t capacity, const std::function<std::string()>& seed,
                                   const std::string& path)
    : process_mutex_(process_mutex), path_(path) {
    if (capacity == 0) {
        throw CreationError("create_shared_memory failed the ring's capacity is 0");
    }
    try {
        lock_ = std::make_unique<zel::named_mutex>(
            name + "_mutex", zel::ipc::default_lock_directory, ring_private_mode);
    } catch (const std::exception& e) {
        throw CreationError(std::string("create_shared_memory failed ") + e.what());
    }
    ring_lock hold(process_mutex_, *lock_);
    bool created = false;
    try {
        memory_ = zel::shared_memory(name + "_sharedmem", std::size_t(capacity) + sizeof(header),
                                     created, ring_private_mode);
    } catch (const std::exception& e) {
        throw CreationError(std::string("create_shared_memory failed ") + e.what());
    }
    const std::size_t mapped = zel::shared_memory_size(memory_);
    if (mapped <= sizeof(header)) {
        throw CreationError("create_shared_memory failed the segment is too small");
    }
    const std::size_t room = mapped - sizeof(header);
    if (created) {
        head()->size = 0;
        head()->start = 0;
        head()->capacity = capacity;
    }
    // An existing ring's capacity is its creator's; it never reaches past the mapping.
    capacity_ = static_cast<std::uint32_t>(std::min<std::size_t>(head()->capacity, room));
    if (capacity_ == 0 || head()->size > capacity_ || head()->start >= capacity_) {
        head()->size = 0;
        head()->start = 0;
        if (capacity_ == 0) {
            capacity_ = static_cast<std::uint32_t>(std::min<std::size_t>(room, capacity));
            head()->capacity = capacity_;
        }
    }
    if (created && seed) {
        const std::string text = seed();
        write(text.data(), text.size());
    }
}

SharedRingBuffer::~SharedRingBuffer() {
    try {
        SaveToFile();
    } catch (...) {
        // Closing a log never fails its owner.
    }
}

void SharedRingBuffer::do_log(int, const std::string&, const std::string& text) {
    ring_lock hold(process_mutex_, *lock_);
    write(text.data(), text.size());
    write("\n", 1);
}

void SharedRingBuffer::Append(const std::string& text) {
    ring_lock hold(process_mutex_, *lock_);
    write(text.data(), text.size());
}

std::uint32_t SharedRingBuffer::UsedSize() {
    ring_lock hold(process_mutex_, *lock_);
    return head()->size;
}

std::size_t SharedRingBuffer::Read(char* buffer, std::size_t n) {
    ring_lock hold(process_mutex_, *lock_);
    return read(buffer, n);
}

std::string SharedRingBuffer::ReadAll() {
    ring_lock hold(process_mutex_, *lock_);
    std::string text(std::min(head()->size, capacity_), '\0');
    text.resize(read(&text[0], text.size()));
    return text;
}

void SharedRingBuffer::SaveToFile() {
    if (path_.empty()) {
        return;
    }
    const std::string text = ReadAll();
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    if (file) {
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

void SharedRingBuffer::write(const char* bytes, std::size_t n) {
    header* h = head();
    if (h->size > capacity_ || h->start >= capacity_) {
        h->size = 0;
        h->start = 0;
    }
    // Only the last capacity bytes of a long text can stay.
    if (n > capacity_) {
        bytes += n - capacity_;
        advance(static_cast<std::uint32_t>(n - capacity_));
        n = capacity_;
    }
    std::size_t w = std::size_t(h->start) + h->size;
    while (w > capacity_) {
        w -= capacity_;
    }
    while (n > 0) {
        if (w >= capacity_) {
            w = 0;
        }
        const std::size_t piece = std::min<std::size_t>(n, capacity_ - w);
        std::memcpy(data() + w, bytes, piece);
        advance(static_cast<std::uint32_t>(piece));
        bytes += piece;
        n -= piece;
        w += piece;
    }
}

void SharedRingBuffer::advance(std::uint32_t n) {
    header* h = head();
    const std::uint64_t size = std::uint64_t(h->size) + n;
    if (size <= capacity_) {
        h->size = static_cast<std::uint32_t>(size);
        return;
    }
    std::uint64_t start = h->start + (size - capacity_);
    if (start >= capacity_) {
        start -= capacity_;
    }
    if (start > 0x80000000u || start >= capacity_) {
        // A damaged header (another process wrote garbage into it) empties the ring; the
        // message that found it is still logged and its caller never sees a failure.
        h->size = std::min<std::uint32_t>(n, capacity_);
        h->start = 0;
        return;
    }
    h->start = static_cast<std::uint32_t>(start);
    h->size = capacity_;
}

std::size_t SharedRingBuffer::read(char* buffer, std::size_t n) {
    const header* h = head();
    if (h->size == 0 || h->size > capacity_ || h->start >= capacity_) {
        return 0;
    }
    n = std::min<std::size_t>(n, h->size);
    const std::size_t p = h->start;
    const std::size_t first = std::min(n, capacity_ - p);
    std::memcpy(buffer, data() + p, first);
    std::memcpy(buffer + first, data(), n - first);
    return n;
}

} // namespace Nail
