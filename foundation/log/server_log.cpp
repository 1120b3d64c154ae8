/*
 * Turns a diagnostic call into one timestamped line, cuts it into pieces of up to 118 characters
 * and keeps these in a fixed pool. Each stored piece takes one pool entry, named by records in one
 * to three rings, and a reference count tells when the entry can be reused. log_message tests the
 * threshold first, then formats, stores and perhaps prints under one lock; read_diagnostic_log
 * joins a ring's pieces again under the same lock. The global tee is a separate route for zel
 * loggers, which log_message does not use.
 */
#include "foundation/log/server_log.h"

#include "foundation/base/exceptions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace dbg {

no_space_for_logs_exception::no_space_for_logs_exception()
    : std::runtime_error("There is no space to add new log.") {}

} // namespace dbg

namespace {

constexpr int initial_log_level = server_log_level::info;
// Atomic because log_message tests it before taking the lock, so that a filtered message costs no
// waiting.
std::atomic<int> process_log_level{initial_log_level};

constexpr std::size_t text_buffer_size = 900;
// Leaves room for the prefix, usually 48 characters, in front of a text already cut to 899.
constexpr std::size_t line_buffer_size = 1000;

// Fewer than the 6 * 1024 records the rings can hold, so the pool can run out while the rings
// still have room. Indices must fit the 16 bits that a record gives them.
constexpr unsigned pool_entries = 4096;
constexpr unsigned piece_length = 118;
constexpr unsigned free_stack_capacity = 10;
constexpr unsigned ring_capacity = 1024;

// An entry is free exactly when references is 0; whoever drops a record has to lower the count of
// the entry it names.
struct entry {
    std::uint32_t sequence_low;
    std::uint32_t sequence_high;
    std::uint8_t references; // how many ring records name this entry
    char text[piece_length + 1];
};
static_assert(sizeof(entry) == 128, "a pool entry is 128 bytes");

struct record {
    std::uint32_t sequence_low;
    std::uint32_t index_and_sequence_high; // entry index above the sequence's bits 32 to 47
};

// The records in use start at oldest and wrap round; the next free slot is (oldest + count) %
// ring_capacity.
struct ring {
    record records[ring_capacity];
    std::uint32_t oldest;
    std::uint32_t count;
};

enum ring_id : unsigned { error_ring, info_ring, verbose_ring, jtag_ring, mem_ring, clam_ring };
constexpr unsigned ring_kinds = 6;

struct ring_list {
    unsigned count;
    ring_id rings[3];
};

// The rings a level is stored in, in storing order.
ring_list rings_of_level(int level) {
    switch (level) {
    case server_log_level::exception:
    case server_log_level::error:
        return {3, {error_ring, info_ring, verbose_ring}};
    case server_log_level::warning:
    case server_log_level::info:
        return {2, {info_ring, verbose_ring}};
    case server_log_level::clam:
        return {1, {clam_ring}};
    case server_log_level::jtag:
        return {1, {jtag_ring}};
    case server_log_level::memory:
        return {1, {mem_ring}};
    default:
        // Levels without a case of their own, unknown ones included, end up in the verbose ring.
        return {1, {verbose_ring}};
    }
}

// The rings that give up records when the pool is exhausted, by the first ring of the level.
ring_list eviction_order(ring_id first) {
    switch (first) {
    case error_ring:
        return {3, {error_ring, info_ring, verbose_ring}};
    case info_ring:
        return {3, {info_ring, verbose_ring, error_ring}};
    case verbose_ring:
        return {3, {verbose_ring, info_ring, error_ring}};
    default:
        // The remaining rings give up only their own records, so a burst of their messages cannot
        // push out errors or general information.
        return {1, {first}};
    }
}

const char* tag_of_level(int level) {
    // Indexed by the level's value, as is the table in logger_threshold_for_log_level; a new level
    // needs an entry in both.
    static const char* const tags[] = {"off ", "exc ", "err ", "warn", "info",
                                       "dbg ", "clam", "jtag", "mem "};
    if (level <= 0) {
        return tags[0];
    }
    if (level <= server_log_level::memory) {
        return tags[level];
    }
    return "unknown";
}

struct named_log {
    const char* name;
    ring_id ring;
};
// The clam ring has no name here, so its pieces are stored but cannot be requested by
// read_diagnostic_log.
const named_log readable_logs[] = {
    {"XQ Info Log", info_ring}, {"XQ Error Log", error_ring}, {"XQ Verbose Log", verbose_ring},
    {"XQ JTAG Log", jtag_ring}, {"XQ Mem Log", mem_ring},
};
const char unknown_log_message[] = "Log type not supported";

// Pieces of log lines kept once in a pool and named by records in up to three rings each.
class diagnostic_store {
public:
    diagnostic_store() { reset(); }

    void reset() {
        std::memset(entries_, 0, sizeof entries_);
        std::memset(rings_, 0, sizeof rings_);
        for (unsigned i = 0; i < free_stack_capacity; ++i) {
            free_stack_[i] = static_cast<std::uint16_t>(i);
        }
        free_count_ = free_stack_capacity;
        sequence_ = 0;
    }

    void store(int level, const char* piece, std::size_t length) {
        const ring_list list = rings_of_level(level);
        unsigned index;
        try {
            index = take_entry(list.rings[0]);
        } catch (const dbg::no_space_for_logs_exception&) {
            // Every entry is named by rings this level may not take from; the piece is lost
            // rather than an entry reused while another ring still shows it.
            return;
        }
        entry& e = entries_[index];
        e.sequence_low = static_cast<std::uint32_t>(sequence_);
        e.sequence_high = static_cast<std::uint32_t>(sequence_ >> 32);
        e.references = 0;
        // The caller keeps length within piece_length; the array's extra byte is for the
        // terminator.
        std::memcpy(e.text, piece, length);
        e.text[length] = '\0';
        // Entry 5 with a high word of 2 is packed as 0x00050002. Sequence bits from 48 up are kept
        // in the entry only.
        const record r{e.sequence_low, (index << 16) | (e.sequence_high & 0xFFFFu)};
        ++sequence_;
        for (unsigned i = 0; i < list.count; ++i) {
            append(rings_[list.rings[i]], r);
            ++e.references;
        }
    }

    // Copies from the ring's text, oldest piece first, starting offset characters in, and returns
    // the number copied without adding a terminator. total receives the length of the whole ring's
    // text, so a call with a null buffer just asks for the size.
    unsigned read(ring_id id, char* buffer, unsigned maximum, unsigned offset,
                  unsigned& total) const {
        const ring& rg = rings_[id];
        total = 0;
        if (buffer == nullptr) {
            maximum = 0;
        }
        unsigned copied = 0;
        for (std::uint32_t i = 0; i < rg.count; ++i) {
            const entry& e = entries_[entry_of(rg.records[(rg.oldest + i) % ring_capacity])];
            const auto length = static_cast<unsigned>(strnlen(e.text, piece_length));
            total += length;
            // The loop goes on after the buffer is full because total still has to count the
            // remaining pieces.
            if (copied >= maximum) {
                continue;
            }
            if (offset < length) {
                const unsigned n = std::min(length - offset, maximum - copied);
                std::memcpy(buffer + copied, e.text + offset, n);
                copied += n;
                offset = 0;
            } else {
                // Skips a whole piece. With pieces of 118 and 50 characters and offset 130, the
                // first lowers offset to 12 and the second is copied from its character 12, giving
                // up to 38.
                offset -= length;
            }
        }
        return copied;
    }

    server_log_detail::store_counts counts() const {
        server_log_detail::store_counts c{};
        for (const entry& e : entries_) {
            // Entries waiting on the free stack have no references either and are counted here
            // too.
            c.unused_entries += e.references == 0 ? 1 : 0;
        }
        c.free_stack = free_count_;
        for (unsigned i = 0; i < ring_kinds; ++i) {
            c.ring_records[i] = rings_[i].count;
        }
        c.sequence = sequence_;
        return c;
    }

private:
    static unsigned entry_of(const record& r) { return r.index_and_sequence_high >> 16; }

    unsigned take_entry(ring_id first) {
        // The stack must be used up before the scan: a stacked entry also has no references, so
        // scanning earlier could hand it out twice.
        if (free_count_ > 0) {
            return free_stack_[--free_count_];
        }
        for (unsigned i = 0; i < pool_entries; ++i) {
            if (entries_[i].references == 0) {
                return i;
            }
        }
        return evict(first);
    }

    // Drops the oldest records of the level's rings until an entry is no longer named.
    unsigned evict(ring_id first) {
        const ring_list order = eviction_order(first);
        for (unsigned i = 0; i < order.count; ++i) {
            ring& rg = rings_[order.rings[i]];
            while (rg.count > 0) {
                const unsigned index = entry_of(rg.records[rg.oldest]);
                rg.oldest = (rg.oldest + 1) % ring_capacity;
                --rg.count;
                // Dropping a record need not free its entry. An error piece named by three rings
                // goes from 3 to 2 here, and the loop goes on to older records of other pieces and
                // then to the next ring.
                if (--entries_[index].references == 0) {
                    return index;
                }
            }
        }
        // Reached only for a clam, jtag or mem piece whose own ring is empty. Those three rings
        // name at most 3072 of the 4096 entries, so draining the error, info and verbose rings
        // always frees one.
        throw dbg::no_space_for_logs_exception();
    }

    void append(ring& rg, const record& r) {
        if (rg.count == ring_capacity) {
            const unsigned index = entry_of(rg.records[rg.oldest]);
            // When the stack is full the entry is still not lost, since take_entry's scan finds it
            // by its zero count.
            if (--entries_[index].references == 0 && free_count_ < free_stack_capacity) {
                free_stack_[free_count_++] = static_cast<std::uint16_t>(index);
            }
            // The new record takes the oldest one's slot, and advancing oldest turns that slot
            // into the newest position.
            rg.records[rg.oldest] = r;
            rg.oldest = (rg.oldest + 1) % ring_capacity;
        } else {
            rg.records[(rg.oldest + rg.count) % ring_capacity] = r;
            ++rg.count;
        }
    }

    entry entries_[pool_entries];
    std::uint16_t free_stack_[free_stack_capacity];
    std::uint8_t free_count_;
    std::uint64_t sequence_;
    ring rings_[ring_kinds];
};

// Everything log_message shares between callers, behind one lock: the formatting buffers, the
// log clock and the store. The server logs from its main thread, its simulator output
// readers, its memory writer and its profiler at once.
struct server_log_state {
    std::mutex mutex;
    char text[text_buffer_size];
    char line[line_buffer_size];
    bool clock_running = false;
    std::chrono::steady_clock::time_point clock_start;
    diagnostic_store store;
};

// Built on first use, so a message logged while other static objects are being constructed finds a
// working store.
server_log_state& state() {
    static server_log_state s;
    return s;
}

// Build the store and the tee while the program starts.
const bool built_at_start = (state(), global_logger(), true);

// Keeps what follows the last colon, so "a::b" is shown as "b"; a null source is shown as blank.
const char* shown_source(const char* source) {
    if (source == nullptr) {
        return "";
    }
    const char* colon = std::strrchr(source, ':');
    return colon == nullptr ? source : colon + 1;
}

} // namespace

void log_message(int soc, int core, int level, const char* source, const char* format, ...) {
    // Higher levels are more verbose. Jtag and memory messages are stored whatever the threshold
    // is.
    if (level > process_log_level.load(std::memory_order_relaxed) &&
        level != server_log_level::jtag && level != server_log_level::memory) {
        return;
    }
    server_log_state& s = state();
    // Covers formatting and printing as well as storing, since the buffers are shared. The mutex
    // is not recursive, so nothing called below may log through log_message.
    std::lock_guard<std::mutex> lock(s.mutex);

    // A null format then gives a line with the prefix alone instead of the previous message's
    // text.
    s.text[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(s.text, sizeof s.text, format, args);
        va_end(args);
    }

    const auto now = std::chrono::steady_clock::now();
    // The first message to pass the threshold starts the clock and is stamped 0.000. Later,
    // 12345678 microseconds are shown as 12.345.
    if (!s.clock_running) {
        s.clock_running = true;
        s.clock_start = now;
    }
    const auto elapsed = static_cast<unsigned long long>(
        std::chrono::duration_cast<std::chrono::microseconds>(now - s.clock_start).count());
    const auto seconds = static_cast<unsigned>(elapsed / 1000000);
    const auto milliseconds = static_cast<unsigned>(elapsed / 1000 % 1000);

    char location[32];
    // The value 255 leaves out the core, or the whole location. Blanks keep the width at four, the
    // same as "s0c1", so that the columns line up.
    if (soc == 255) {
        std::snprintf(location, sizeof location, "    ");
    } else if (core == 255) {
        std::snprintf(location, sizeof location, "s%d  ", soc);
    } else {
        std::snprintf(location, sizeof location, "s%dc%d", soc, core);
    }

    const int written =
        std::snprintf(s.line, sizeof s.line, "%4u.%03u:%s:%s: %-25.25s : %s", seconds, milliseconds,
                      location, tag_of_level(level), shown_source(source), s.text);
    if (written <= 0) {
        return;
    }
    // snprintf returns the length the full line would have had, which may exceed what the buffer
    // holds.
    const std::size_t length = std::min(static_cast<std::size_t>(written), sizeof s.line - 1);

    // A line of 250 characters becomes pieces of 118, 118 and 14, each with its own sequence
    // number and stored in order under the one lock.
    for (std::size_t at = 0; at < length; at += piece_length) {
        s.store.store(level, s.line + at, std::min<std::size_t>(piece_length, length - at));
    }
    if (level < server_log_level::debug) {
        // fputs adds no newline, so the message has to bring its own.
        std::fputs(s.line, stdout);
    }
}

void set_log_level(int level) {
    process_log_level.store(level);
}

int global_log_level() {
    return process_log_level.load();
}

int logger_threshold_for_log_level() {
    // The two scales run in opposite directions: raising the server level lowers the zel
    // threshold. Level 0 gives 100, above zel's error level of 40, and level 4 gives 20, zel's
    // information level.
    static const int thresholds[] = {100, 50, 40, 30, 20, 10, 5, 4, 3};
    const int level = global_log_level();
    if (level <= 0) {
        return thresholds[0];
    }
    if (level <= server_log_level::memory) {
        return thresholds[level];
    }
    return zel::log_level::debug;
}

zel::logger_tee& global_logger() {
    static zel::logger_tee tee;
    return tee;
}

// The tee keeps only the address, so l has to be removed before it is destroyed.
void add_global_logger(zel::logger& l) {
    global_logger().add(l);
}

void remove_global_logger(zel::logger& l) {
    global_logger().remove(l);
}

unsigned read_diagnostic_log(const char* name, char* buffer, unsigned maximum, unsigned offset,
                             unsigned& total) {
    const named_log* found = nullptr;
    if (name != nullptr) {
        for (const named_log& log : readable_logs) {
            if (std::strcmp(log.name, name) == 0) {
                found = &log;
                break;
            }
        }
    }
    if (found == nullptr) {
        // found is dereferenced below without another test, so this call must not return.
        exceptions::raise_category_error(exceptions::code::bad_parameter, unknown_log_message);
    }
    server_log_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.store.read(found->ring, buffer, maximum, offset, total);
}

namespace server_log_detail {

void reset_for_tests() {
    server_log_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.store.reset();
    // The next message starts the clock again at 0.000. Loggers added to the global tee stay in
    // it.
    s.clock_running = false;
    process_log_level.store(initial_log_level);
}

store_counts inspect_for_tests() {
    server_log_state& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.store.counts();
}

} // namespace server_log_detail
