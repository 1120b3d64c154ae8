#pragma once

// Keeps the recent messages of a component in memory for a reader that fetches them later.
// Four rings of one capacity: pending (emptied by the reader; stops taking text when full),
// history, warnings and errors (these lose their oldest lines to make room).

#include "foundation/log/logger.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace zel {

// A fixed-size byte ring. Positions in find() and discard() count from the oldest byte.
class text_ring {
public:
    static constexpr std::size_t npos = std::string::npos;

    explicit text_ring(std::size_t capacity);

    std::size_t capacity() const { return capacity_; }
    std::size_t size() const;
    std::size_t free_space() const { return capacity_ - size(); }
    bool empty() const { return empty_; }

    // The stored bytes, oldest first.
    std::string contents() const;
    // The position of the first c at or after from, or npos.
    std::size_t find(char c, std::size_t from) const;

    // Stores n bytes; n must not exceed free_space().
    void append(const char* text, std::size_t n);
    // Drops the oldest n bytes; n must not exceed size().
    void discard(std::size_t n);

private:
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t read_ = 0;
    std::size_t write_ = 0;
    bool empty_ = true;
};

// Writing policies for a text_ring.

// When the text does not fit, only its last free_space() bytes are stored; a full ring takes
// nothing.
struct stop_when_full {
    static void write(text_ring& ring, const char* text, std::size_t n);
};

// When the text does not fit, whole oldest lines are dropped to make room (or, when no line
// end follows the bytes that must go, exactly those bytes); a text longer than the ring leaves
// only its last capacity() bytes.
struct lose_old_up_to_new_line {
    static void write(text_ring& ring, const char* text, std::size_t n);
};

class read_logger {
public:
    virtual std::string read_pending() = 0;
    virtual std::string read_history() = 0;
    virtual std::string read_warnings() = 0;
    virtual std::string read_errors() = 0;
    virtual ~read_logger();
};

class write_logger : public logger {
public:
    ~write_logger() override;
    // Discards the text waiting to be read in the pending ring.
    virtual void clear() = 0;
};

class circular_log : public read_logger, public write_logger {};

// Levels below 20 are not kept. Lines at 21 to 30 read "Warning: text", above 30
// "Error: text"; from 30 they also go to the warning ring and from 40 to the error ring.
// Every operation is guarded by one recursive mutex.
class circular_log_impl : public circular_log {
public:
    explicit circular_log_impl(unsigned capacity);
    ~circular_log_impl() override;

    std::string read_pending() override;
    std::string read_history() override;
    std::string read_warnings() override;
    std::string read_errors() override;
    void clear() override;

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override;

private:
    text_ring pending_;
    text_ring history_;
    text_ring warnings_;
    text_ring errors_;
    std::recursive_mutex mutex_;
};

} // namespace zel
