/*
 * Formats each message into one line and copies it into byte rings chosen by level, all under one
 * mutex. The two writing policies decide what a full ring gives up: the pending ring refuses text,
 * the others drop old lines. They compute what fits first, because append and discard do not check
 * their preconditions.
 */
#include "foundation/log/circular_log.h"

#include <algorithm>
#include <cstring>

namespace zel {

namespace {

const char warning_prefix[] = "Warning: ";
const char error_prefix[] = "Error: ";

} // namespace

text_ring::text_ring(std::size_t capacity)
    : buffer_(new char[capacity > 0 ? capacity : 1]), capacity_(capacity) {}

std::size_t text_ring::size() const {
    if (empty_) {
        return 0;
    }
    // Equal positions in a ring that is not empty mean it is full, which the second branch yields
    // as capacity_ - 0. With capacity 8, read_ 6 and write_ 2 it gives 8 - 4 = 4.
    return write_ > read_ ? write_ - read_ : capacity_ - (read_ - write_);
}

std::string text_ring::contents() const {
    const std::size_t n = size();
    std::string out;
    out.reserve(n);
    const std::size_t first = std::min(n, capacity_ - read_);
    out.append(buffer_.get() + read_, first);
    out.append(buffer_.get(), n - first);
    return out;
}

std::size_t text_ring::find(char c, std::size_t from) const {
    const std::size_t n = size();
    for (std::size_t i = from; i < n; ++i) {
        if (buffer_[(read_ + i) % capacity_] == c) {
            return i;
        }
    }
    return npos;
}

void text_ring::append(const char* text, std::size_t n) {
    // Going on with zero bytes would mark an empty ring as full, and would divide by zero in a
    // ring of capacity 0.
    if (n == 0) {
        return;
    }
    const std::size_t first = std::min(n, capacity_ - write_);
    std::memcpy(buffer_.get() + write_, text, first);
    std::memcpy(buffer_.get(), text + first, n - first);
    write_ = (write_ + n) % capacity_;
    empty_ = false;
}

void text_ring::discard(std::size_t n) {
    if (n == 0) {
        return;
    }
    read_ = (read_ + n) % capacity_;
    // Since n is at most size(), the positions can meet here only when the last byte has gone,
    // never because the ring is full.
    if (read_ == write_) {
        empty_ = true;
    }
}

void stop_when_full::write(text_ring& ring, const char* text, std::size_t n) {
    const std::size_t free = ring.free_space();
    if (n <= free) {
        ring.append(text, n);
    } else if (free > 0) {
        ring.append(text + (n - free), free);
    }
}

void lose_old_up_to_new_line::write(text_ring& ring, const char* text, std::size_t n) {
    const std::size_t free = ring.free_space();
    if (n <= free) {
        ring.append(text, n);
        return;
    }
    const std::size_t m = std::min(n, ring.capacity());
    const std::size_t need = m - free;
    // Position need is the first byte that could stay, so the search finds the end of the line it
    // belongs to. With capacity 10 holding "ab\ncdef\n" and 4 new bytes, free is 2 and need is 2;
    // the newline at 2 makes discard drop 3 bytes, leaving "cdef\n".
    const std::size_t line_end = ring.find('\n', need);
    ring.discard(line_end == text_ring::npos ? need : line_end + 1);
    ring.append(text + (n - m), m);
}

read_logger::~read_logger() = default;

write_logger::~write_logger() = default;

circular_log_impl::circular_log_impl(unsigned capacity)
    : pending_(capacity), history_(capacity), warnings_(capacity), errors_(capacity) {}

circular_log_impl::~circular_log_impl() = default;

void circular_log_impl::do_log(int level, const std::string&, const std::string& text) {
    if (level < log_level::info) {
        return;
    }
    std::string line;
    // The prefix and the ring are chosen by different limits: level 35 reads "Error: " but goes to
    // the warning ring and not to the error ring.
    if (level > log_level::warning) {
        line = error_prefix + text;
    } else if (level > log_level::info) {
        line = warning_prefix + text;
    } else {
        line = text;
    }
    static const char newline = '\n';

    // Held across all the writes, so that no reader sees a line without its newline step done and
    // lines of two threads do not mix.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stop_when_full::write(pending_, line.data(), line.size());
    stop_when_full::write(pending_, &newline, 1);
    lose_old_up_to_new_line::write(history_, line.data(), line.size());
    lose_old_up_to_new_line::write(history_, &newline, 1);
    if (level >= log_level::warning) {
        lose_old_up_to_new_line::write(warnings_, line.data(), line.size());
        lose_old_up_to_new_line::write(warnings_, &newline, 1);
    }
    if (level >= log_level::error) {
        lose_old_up_to_new_line::write(errors_, line.data(), line.size());
        lose_old_up_to_new_line::write(errors_, &newline, 1);
    }
}

std::string circular_log_impl::read_pending() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return pending_.contents();
}

std::string circular_log_impl::read_history() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return history_.contents();
}

std::string circular_log_impl::read_warnings() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return warnings_.contents();
}

std::string circular_log_impl::read_errors() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return errors_.contents();
}

void circular_log_impl::clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pending_.discard(pending_.size());
}

} // namespace zel
