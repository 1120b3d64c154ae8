#pragma once

// The state that command lists of one core thread share: condition flags, local variables, the
// program counter of the running list, the thread the list works on, the target binding and the
// host's event attachments. Flags, locals, attachments and the stopwatch outlive single runs;
// the program counter and the current thread are set afresh by every run.

#include "cores/framework/dcl/target.h"
#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace dcl {

// The failure text of a channel number that the binding cannot serve.
extern const char* const channel_out_of_range_text;

// Event number -> ids of the command lists attached to it. Owned by the host.
using attach_map = std::map<std::uint32_t, std::set<std::uint32_t>>;

// Condition flags, set by arithmetic and copy commands and tested by branches.
struct flags {
    bool z = false;
    bool n = false;
    bool v = false;
    bool c = false;
};

class context {
public:
    // Microseconds of a monotonic clock.
    using clock = std::function<std::uint64_t()>;

    static constexpr std::uint32_t max_local_index = 0xFFFF;
    // A time limit with every bit set: no limit.
    static constexpr std::uint64_t no_time_limit = ~std::uint64_t{0};

    // Takes ownership of the target and the channel creator. The clock defaults to the monotonic
    // system clock.
    context(std::unique_ptr<target> target, std::unique_ptr<channel_creator> channels,
            std::int32_t thread, attach_map& attachments, clock now = clock());
    context(const context&) = delete;
    context& operator=(const context&) = delete;

    dcl::target& get_target() { return *target_; }

    dcl::flags& get_flags() { return flags_; }
    // Sets the flags from a 64-bit result stored into a destination of width bytes: C and V say
    // that the result did not fit the destination unsigned or signed.
    void set_flags(std::uint64_t result, std::uint32_t width);

    // A local never written reads as unsigned 32-bit 0; indices above max_local_index fail.
    integer_variant read_local(std::uint32_t index) const;
    void write_local(std::uint32_t index, const integer_variant& value);

    std::uint32_t program_counter() const { return program_counter_; }
    void set_program_counter(std::uint32_t pc) { program_counter_ = pc; }

    std::int32_t current_thread() const { return current_thread_; }
    void set_current_thread(std::int32_t thread) { current_thread_ = thread; }
    std::int32_t initial_thread() const { return initial_thread_; }

    std::uint32_t list_id() const { return list_id_; }
    std::uint32_t event_id() const { return event_id_; }

    void attach(std::uint32_t event, std::uint32_t list);
    // The event's set stays, possibly empty.
    void detach(std::uint32_t event, std::uint32_t list);

    // The binding's channel of that number; a binding that gives none fails with
    // channel_out_of_range_text.
    std::shared_ptr<channel> get_host_channel(std::int32_t number);
    std::shared_ptr<channel> get_target_channel(std::int32_t number);

    // Microseconds since the context was made.
    std::uint64_t elapsed_us() const;

    // Starts a run: program counter 0, current thread the initial one, the ids recorded, and the
    // run's time limit (microseconds, or no_time_limit) counted from now.
    void begin_run(std::uint32_t list_id, std::uint32_t event_id, std::uint64_t time_limit_us);
    // Fails once the running list has used up its time limit.
    void check_time_limit() const;

private:
    std::unique_ptr<dcl::target> target_;
    std::unique_ptr<channel_creator> channels_;
    attach_map& attachments_;
    clock now_;
    dcl::flags flags_;
    std::vector<integer_variant> locals_;
    std::uint32_t program_counter_ = 0;
    std::int32_t current_thread_;
    std::int32_t initial_thread_;
    std::uint32_t list_id_ = 0;
    std::uint32_t event_id_ = 0;
    std::uint64_t created_us_;
    std::uint64_t run_start_us_ = 0;
    std::uint64_t run_limit_us_ = no_time_limit;
};

} // namespace dcl
