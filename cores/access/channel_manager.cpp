#include "cores/access/channel_manager.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace channels {

namespace {
const char* const thread_out_of_range_text = "channel manager: thread id out of range";
const char* const channel_out_of_range_text = "channel manager: channel id out of range ";
const char* const profiler_insert_text =
    "Profiler Channel can only be inserted by the internal client";
const char* const profiler_extract_text =
    "Profiler Channel can only be extracted by the external client";

std::uint32_t key_of(std::uint32_t channel, std::uint32_t thread) {
    return channel * thread_count + thread;
}
} // namespace

bool byte_ring::write(const std::uint8_t* data, std::size_t n) {
    if (n > space()) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    if (!storage_) {
        storage_.reset(new std::uint8_t[capacity_]);
    }
    const std::size_t at = (read_position_ + count_) % capacity_;
    const std::size_t first = std::min(n, capacity_ - at);
    std::memcpy(storage_.get() + at, data, first);
    std::memcpy(storage_.get(), data + first, n - first);
    count_ += n;
    return true;
}

std::size_t byte_ring::read(std::uint8_t* buffer, std::size_t n) {
    const std::size_t k = std::min(n, count_);
    if (k == 0) {
        return 0;
    }
    const std::size_t first = std::min(k, capacity_ - read_position_);
    std::memcpy(buffer, storage_.get() + read_position_, first);
    std::memcpy(buffer + first, storage_.get(), k - first);
    read_position_ = (read_position_ + k) % capacity_;
    count_ -= k;
    return k;
}

p_channel::p_channel(access_clock& clock)
    : clock_(&clock), to_internal_(channel_capacity), to_external_(channel_capacity) {
    idle_timer_.start(idle_ms, clock_->now_us());
}

std::uint32_t p_channel::used(std::uint32_t client) const noexcept {
    return client == internal_client ? waiting_for_internal_ : waiting_for_external_;
}

std::uint32_t p_channel::free(std::uint32_t client) const noexcept {
    return client == internal_client ? channel_capacity - waiting_for_external_
                                     : channel_capacity - waiting_for_internal_;
}

std::uint32_t p_channel::insert(const std::uint8_t* data, std::uint32_t n, std::uint32_t client) {
    if (free(client) < n) {
        return 0;
    }
    if (client == internal_client) {
        to_external_.write(data, n);
        waiting_for_external_ += n;
    } else {
        to_internal_.write(data, n);
        waiting_for_internal_ += n;
    }
    return n;
}

std::uint32_t p_channel::extract(std::uint8_t* buffer, std::uint32_t n, std::uint32_t client) {
    const std::uint32_t k = std::min(used(client), n);
    if (k > 0) {
        if (client == internal_client) {
            to_internal_.read(buffer, k);
            waiting_for_internal_ -= k;
        } else {
            to_external_.read(buffer, k);
            waiting_for_external_ -= k;
        }
    }
    if (empty()) {
        idle_timer_.start(idle_ms, clock_->now_us());
    }
    return k;
}

bool p_channel::idle_expired() const {
    return idle_timer_.expired(clock_->now_us());
}

channel_manager::channel_manager(int soc, int core, std::uint32_t profiler_bytes,
                                 access_clock& clock)
    : profiler_(profiler_bytes), soc_(soc), core_(core), clock_(&clock) {}

void channel_manager::check_thread(std::uint32_t thread) const {
    if (thread >= thread_count) {
        exceptions::raise_category_error(exceptions::code::command_fatal, thread_out_of_range_text);
    }
}

std::shared_ptr<p_channel> channel_manager::get_channel(std::uint32_t channel,
                                                        std::uint32_t thread) {
    check_thread(thread);
    if (channel >= channel_count) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         channel_out_of_range_text);
    }
    const std::uint32_t key = key_of(channel, thread);
    const auto it = channels_.find(key);
    if (it != channels_.end()) {
        return it->second;
    }
    cleanup();
    log_message(soc_, core_, server_log_level::info, "get_channel",
                "channel manager: instantiating channel: %d, thread: %d\n",
                static_cast<int>(channel), static_cast<int>(thread));
    auto made = std::make_shared<p_channel>(*clock_);
    channels_.emplace(key, made);
    return made;
}

std::shared_ptr<p_channel> channel_manager::find(std::uint32_t channel,
                                                 std::uint32_t thread) const {
    // A thread number above 3 would name another channel's key.
    check_thread(thread);
    if (channel >= channel_count) {
        return nullptr;
    }
    const auto it = channels_.find(key_of(channel, thread));
    return it == channels_.end() ? nullptr : it->second;
}

std::uint32_t channel_manager::channel_data_available(std::uint32_t channel, std::uint32_t thread,
                                                      std::uint32_t client) {
    if (channel == profiler_channel) {
        return client == internal_client ? 0 : static_cast<std::uint32_t>(profiler_.count());
    }
    const auto found = find(channel, thread);
    return found ? found->used(client) : 0;
}

std::uint32_t channel_manager::channel_space(std::uint32_t channel, std::uint32_t thread,
                                             std::uint32_t client) {
    if (channel == profiler_channel) {
        return client == internal_client ? static_cast<std::uint32_t>(profiler_.space()) : 0;
    }
    const auto found = find(channel, thread);
    return found ? found->free(client) : channel_capacity;
}

void channel_manager::set_status(std::uint32_t channel, std::uint32_t thread, bool on) {
    std::uint8_t& byte = status_[thread][channel / 8];
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (channel % 8));
    byte = on ? static_cast<std::uint8_t>(byte | bit) : static_cast<std::uint8_t>(byte & ~bit);
}

std::uint32_t channel_manager::write_channel(std::uint32_t channel, std::uint32_t thread,
                                             std::uint32_t client, const std::uint8_t* data,
                                             std::uint32_t n) {
    if (channel == profiler_channel) {
        if (client != internal_client) {
            std::cout << profiler_insert_text << std::endl;
            return 0;
        }
        return profiler_.write(data, n) ? n : 0;
    }
    if (channel >= channel_count) {
        return 0;
    }
    const std::shared_ptr<p_channel> target = get_channel(channel, thread);
    if (client == internal_client) {
        set_status(channel, thread, true);
    }
    return target->insert(data, n, client);
}

std::uint32_t channel_manager::read_channel(std::uint32_t channel, std::uint32_t thread,
                                            std::uint32_t client, std::uint8_t* buffer,
                                            std::uint32_t n) {
    if (channel == profiler_channel) {
        if (client == internal_client) {
            std::cout << profiler_extract_text << std::endl;
            return 0;
        }
        return static_cast<std::uint32_t>(profiler_.read(buffer, n));
    }
    if (channel >= channel_count) {
        return 0;
    }
    const std::shared_ptr<p_channel> source = get_channel(channel, thread);
    if (client != internal_client && n >= source->used(client)) {
        set_status(channel, thread, false);
    }
    return source->extract(buffer, n, client);
}

void channel_manager::cleanup() {
    for (auto it = channels_.begin(); it != channels_.end();) {
        if (it->second->empty() && it->second->idle_expired()) {
            log_message(soc_, core_, server_log_level::info, "cleanup",
                        "Deallocating Channel %d, thread: %d\n",
                        static_cast<int>(it->first / thread_count),
                        static_cast<int>(it->first % thread_count));
            it = channels_.erase(it);
        } else {
            ++it;
        }
    }
}

const std::uint8_t* channel_manager::channel_status(std::uint32_t thread) const {
    check_thread(thread);
    return status_[thread].data();
}

} // namespace channels
