#include "simulators/channels/store.h"

#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace sim_channels {

const char* const channel_out_of_range_format = "Channel %d is outside 0 to %d";

namespace {

constexpr std::int32_t highest_channel = 255;

// One direction of a channel: a ring of queue_capacity bytes. Every operation runs under the
// channel's mutex.
class byte_queue {
public:
    byte_queue() : ring_(new std::uint8_t[queue_capacity]) {}

    std::uint32_t size() const {
        if (empty_) {
            return 0;
        }
        return write_ > read_ ? write_ - read_ : queue_capacity - read_ + write_;
    }
    std::uint32_t space() const { return queue_capacity - size(); }

    void write(const std::uint8_t* bytes, std::uint32_t length) {
        if (length == 0) {
            return;
        }
        const std::uint8_t* kept = bytes;
        std::uint32_t n = length;
        if (n > queue_capacity) {
            kept += n - queue_capacity;
            n = queue_capacity;
        }
        if (n > space()) {
            drop(n - space());
        }
        copy_in(kept, n);
        if (write_callback && size() >= write_level) {
            const callback c = write_callback;
            c();
        }
        if (write_observer) {
            const observer o = write_observer;
            o(bytes, length);
        }
    }

    void read(std::uint8_t* buffer, std::uint32_t length) {
        if (length == 0) {
            return;
        }
        const std::uint32_t queued = std::min(length, size());
        copy_out(buffer, queued);
        std::memset(buffer + queued, 0, length - queued);
        if (read_callback && size() <= read_level) {
            const callback c = read_callback;
            c();
        }
        if (read_observer) {
            const observer o = read_observer;
            o(buffer, length);
        }
    }

    using callback = channel::callback;
    using observer = channel::observer;
    std::uint32_t read_level = 0;
    callback read_callback;
    std::uint32_t write_level = 0;
    callback write_callback;
    observer read_observer;
    observer write_observer;

private:
    void drop(std::uint32_t n) {
        read_ = (read_ + n) % queue_capacity;
        empty_ = read_ == write_;
    }

    void copy_in(const std::uint8_t* bytes, std::uint32_t n) {
        const std::uint32_t first = std::min(n, queue_capacity - write_);
        std::memcpy(&ring_[write_], bytes, first);
        std::memcpy(&ring_[0], bytes + first, n - first);
        write_ = (write_ + n) % queue_capacity;
        empty_ = false;
    }

    void copy_out(std::uint8_t* buffer, std::uint32_t n) {
        if (n == 0) {
            return;
        }
        const std::uint32_t first = std::min(n, queue_capacity - read_);
        std::memcpy(buffer, &ring_[read_], first);
        std::memcpy(buffer + first, &ring_[0], n - first);
        drop(n);
    }

    std::unique_ptr<std::uint8_t[]> ring_;
    std::uint32_t read_ = 0;
    std::uint32_t write_ = 0;
    bool empty_ = true;
};

struct stored_item;

// One end of a channel: it reads queue Read and writes queue Write of its item.
template <int Read, int Write>
class channel_end final : public channel {
public:
    explicit channel_end(stored_item& item) : item_(item) {}

    std::uint32_t space() override;
    std::uint32_t data_available() override;
    void write(const std::uint8_t* bytes, std::uint32_t length) override;
    void read(std::uint8_t* buffer, std::uint32_t length) override;
    void notify_after_read(std::uint32_t level, callback c) override;
    void notify_after_write(std::uint32_t level, callback c) override;
    void observe_writes(observer o) override;
    void observe_peer_reads(observer o) override;

private:
    stored_item& item_;
};

// Direction 0 carries data from the simulated target to the host, direction 1 the reverse.
using simulator_end_type = channel_end<1, 0>;
using host_end_type = channel_end<0, 1>;

struct stored_item {
    stored_item() : simulator(*this), host(*this) {}

    // Made when first named.
    byte_queue& queue(int direction) {
        std::unique_ptr<byte_queue>& q = queues[direction];
        if (!q) {
            q = std::make_unique<byte_queue>();
        }
        return *q;
    }
    const byte_queue* existing(int direction) const { return queues[direction].get(); }

    std::array<std::unique_ptr<byte_queue>, 2> queues;
    simulator_end_type simulator;
    host_end_type host;
    std::recursive_mutex mutex;
};

template <int Read, int Write>
std::uint32_t channel_end<Read, Write>::space() {
    const byte_queue* q = item_.existing(Write);
    return q ? q->space() : queue_capacity;
}

template <int Read, int Write>
std::uint32_t channel_end<Read, Write>::data_available() {
    const byte_queue* q = item_.existing(Read);
    return q ? q->size() : 0;
}

template <int Read, int Write>
void channel_end<Read, Write>::write(const std::uint8_t* bytes, std::uint32_t length) {
    item_.queue(Write).write(bytes, length);
}

template <int Read, int Write>
void channel_end<Read, Write>::read(std::uint8_t* buffer, std::uint32_t length) {
    item_.queue(Read).read(buffer, length);
}

template <int Read, int Write>
void channel_end<Read, Write>::notify_after_read(std::uint32_t level, callback c) {
    byte_queue& q = item_.queue(Read);
    q.read_level = level;
    q.read_callback = std::move(c);
}

template <int Read, int Write>
void channel_end<Read, Write>::notify_after_write(std::uint32_t level, callback c) {
    byte_queue& q = item_.queue(Write);
    q.write_level = level;
    q.write_callback = std::move(c);
}

template <int Read, int Write>
void channel_end<Read, Write>::observe_writes(observer o) {
    item_.queue(Write).write_observer = std::move(o);
}

template <int Read, int Write>
void channel_end<Read, Write>::observe_peer_reads(observer o) {
    item_.queue(Write).read_observer = std::move(o);
}

class store_impl final : public store {
public:
    std::int32_t max_channel() override { return highest_channel; }

    std::vector<std::int32_t> channel_numbers() override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::int32_t> numbers;
        for (std::size_t n = 0; n < items_.size(); ++n) {
            if (items_[n]) {
                numbers.push_back(static_cast<std::int32_t>(n));
            }
        }
        return numbers;
    }

    std::shared_ptr<channel> host_end(std::int32_t number) override {
        const std::shared_ptr<stored_item> item = find(number);
        return locked(item, item->host);
    }

    std::shared_ptr<channel> simulator_end(std::int32_t number) override {
        const std::shared_ptr<stored_item> item = find(number);
        return locked(item, item->simulator);
    }

private:
    std::shared_ptr<stored_item> find(std::int32_t number) {
        if (number < 0 || number > highest_channel) {
            exceptions::raise_category_error(
                exceptions::code::bad_parameter,
                zel::format_text(channel_out_of_range_format, number, highest_channel));
        }
        std::lock_guard<std::mutex> lock(mutex_);
        std::shared_ptr<stored_item>& item = items_[static_cast<std::size_t>(number)];
        if (!item) {
            item = std::make_shared<stored_item>();
        }
        return item;
    }

    // The end, its channel locked until the last copy of the pointer goes. The pointer keeps
    // the item alive, so a store destroyed first leaves no dangling lock.
    static std::shared_ptr<channel> locked(const std::shared_ptr<stored_item>& item, channel& end) {
        item->mutex.lock();
        try {
            return std::shared_ptr<channel>(&end, [item](channel*) { item->mutex.unlock(); });
        } catch (...) {
            item->mutex.unlock();
            throw;
        }
    }

    std::mutex mutex_;
    std::array<std::shared_ptr<stored_item>, highest_channel + 1> items_;
};

} // namespace

store::~store() = default;

std::shared_ptr<simulator::channel> store::target_channel(std::uint32_t number) {
    if (number > static_cast<std::uint32_t>(max_channel())) {
        return nullptr;
    }
    return simulator_end(static_cast<std::int32_t>(number));
}

std::shared_ptr<simulator::channel> store::host_channel(std::uint32_t number) {
    if (number > static_cast<std::uint32_t>(max_channel())) {
        return nullptr;
    }
    return host_end(static_cast<std::int32_t>(number));
}

std::shared_ptr<store> create_store() {
    return std::make_shared<store_impl>();
}

} // namespace sim_channels
