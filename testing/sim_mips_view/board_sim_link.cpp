/*
 * Presents one in-process MIPS model to the server as a simulator link with a single target. The
 * constructor builds the model and registers that target, so calls that take a target index accept
 * only 0 and check it before they touch the model. Control commands and memory transfers then run
 * inside a wrapper that turns the model's errors into the server's simulator exceptions.
 */
#include "testing/sim_mips_view/board_sim_link.h"

#include "probe_server/server_exception.h"

namespace xq_testing {

namespace {

// The floating-point and debug-mode options keep their false defaults, so an SDBBP in the program
// stops the target with the PC at it.
sim_mips_target_options model_options(const board_sim_options& options) {
    sim_mips_target_options o;
    o.mips64 = options.mips64;
    o.big_endian = options.big_endian;
    o.program = options.program;
    o.threads = options.threads;
    return o;
}

std::uint64_t length_of(const zel::address_range& range) {
    // The cut to 32 bits keeps the length right when the end has wrapped past the top of the
    // address space: start 0xFFFFFFF0 and end 0 give 0x10. Equal ends give 0.
    if (range.kind == TargetAddress::kind_32) {
        return static_cast<std::uint32_t>(range.end - range.start);
    }
    return range.end - range.start;
}

// Runs a call on the model, its failures raised as the server's simulator exceptions.
template <typename call>
auto served(call&& c) -> decltype(c()) {
    try {
        return c();
    } catch (const sim_target_error& e) {
        // A bad thread has no exception of its own here and leaves the switch for the general
        // simulator error, as a plain failure does. Exceptions of other types pass through
        // unchanged.
        switch (e.what_kind()) {
        case sim_target_error::kind::bad_type:
            throw exceptions::simulator_bad_memory_type(e.what());
        case sim_target_error::kind::unsupported_command:
            throw exceptions::simulator_ioctl_command_not_supported(e.what());
        case sim_target_error::kind::bad_thread:
        case sim_target_error::kind::failure:
            break;
        }
        throw exceptions::simulator_error(e.what());
    }
}

} // namespace

board_sim_link::board_sim_link(const board_sim_options& options)
    : model_(model_options(options)), dcl_events_(options.dcl_events) {
    simulator::simulator_target_description description;
    description.family = options.mips64 ? 9 : 5;
    description.big_endian = options.big_endian ? 1 : 0;
    add_target(description);
}

board_sim_link::~board_sim_link() = default;

void board_sim_link::check_target(int target) const {
    if (target != 0) {
        throw exceptions::simulator_bad_target_index("Simulator received a bad target index");
    }
}

int board_sim_link::thread_count(int target) {
    check_target(target);
    return static_cast<int>(model_.options().threads);
}

bool board_sim_link::has_memory_type(int target, std::uint8_t type) {
    check_target(target);
    return model_.has_resource(type);
}

void board_sim_link::ioctl(int target, std::uint32_t thread, std::uint32_t code,
                           std::uint32_t count, std::uint32_t* words) {
    check_target(target);
    // The words are both input and answer: the model overwrites the caller's array before this
    // returns.
    served([&] { model_.control(thread, code, count, words); });
}

void board_sim_link::reset_target(int target) {
    check_target(target);
    model_.reset();
}

void board_sim_link::hard_reset() {
    // The model only counts a hard reset, so any rebuilding hangs on the observers, told once the
    // count has gone up.
    model_.hard_reset();
    notify_observers();
}

void board_sim_link::read_memory(int target, std::uint32_t thread, zel::address_range range,
                                 std::uint8_t* buffer, std::uint8_t type) {
    check_target(target);
    served([&] {
        // Length and address width both follow from the range's kind, so a 32-bit range is never
        // moved with a 64-bit address.
        model_.read(thread, type, range.start, length_of(range), buffer,
                    range.kind == TargetAddress::kind_64);
    });
}

void board_sim_link::write_memory(int target, std::uint32_t thread, zel::address_range range,
                                  const std::uint8_t* buffer, std::uint8_t type) {
    check_target(target);
    served([&] {
        model_.write(thread, type, range.start, length_of(range), buffer,
                     range.kind == TargetAddress::kind_64);
    });
}

} // namespace xq_testing
