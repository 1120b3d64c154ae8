#pragma once

// The probe server's concrete failures. The root classes (exceptions::base_exception, the
// category templates and the three raise operations) live in the foundation; this header adds
// the classes with a fixed category and code that the server, the JTAG layer and the simulator
// links throw, and the rule by which any exception becomes the (category, code, text) triple of
// an error reply.

#include "foundation/base/exceptions.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace exceptions {

// Texts that more than one place raises.
extern const char* const core_not_powered_text;
extern const char* const memory_not_mapped_text;
// printf form: what was accessed, then the alignment size.
extern const char* const memory_misaligned_access_format;
extern const char* const simulator_in_use_text;
extern const char* const shut_down_request_text;

// A category-1 failure; the TAP layer always uses code 5.
[[noreturn]] void raise_probe_error(std::uint8_t code, const std::string& message);

// Defines a class that fixes category and code of one of the category templates.
#define XQ_FIXED_EXCEPTION(name, category_number, code_number)                                     \
    class name : public category<category_number> {                                                \
    public:                                                                                        \
        static constexpr std::uint8_t fixed_code = code_number;                                    \
        explicit name(const std::string& message)                                                  \
            : category_t<category_number>(fixed_code, message) {}                                  \
    }

// Internal failures of a simulator link or of the server (reach the host as category 2, code 1).
XQ_FIXED_EXCEPTION(simulator_error, 255, 6);
XQ_FIXED_EXCEPTION(simulator_bad_memory_type, 255, 6);
XQ_FIXED_EXCEPTION(simulator_bad_target_index, 255, 6);
XQ_FIXED_EXCEPTION(simulator_packet_error, 255, 6);
XQ_FIXED_EXCEPTION(simulator_command_not_supported, 255, 6);
XQ_FIXED_EXCEPTION(simulator_ioctl_command_not_supported, 255, 6);
XQ_FIXED_EXCEPTION(transport_error, 255, 7);
// A simulator vanished or changed under the server; command handlers let it pass to the serve
// loop, which reports it and closes the targets.
XQ_FIXED_EXCEPTION(gpf, 255, 4);
XQ_FIXED_EXCEPTION(handshake_failed, 255, 2);
XQ_FIXED_EXCEPTION(process_not_found, 255, 1);
// Ends serving.
XQ_FIXED_EXCEPTION(shut_down, 255, 5);

// The link to the target was lost.
XQ_FIXED_EXCEPTION(connection_lost, 3, 2);

// Target command failures.
XQ_FIXED_EXCEPTION(mmu_address_not_mapped, 2, 13);
XQ_FIXED_EXCEPTION(memory_not_mapped, 2, 3);
XQ_FIXED_EXCEPTION(memory_misaligned_access, 2, 3);
XQ_FIXED_EXCEPTION(context_not_available, 2, 3);
XQ_FIXED_EXCEPTION(tc_error, 2, 3);
XQ_FIXED_EXCEPTION(core_not_powered, 2, 1);
XQ_FIXED_EXCEPTION(autodetect_failed, 2, 1);
XQ_FIXED_EXCEPTION(profiler_not_supported, 2, 1);
XQ_FIXED_EXCEPTION(command_not_available, 2, 9);

#undef XQ_FIXED_EXCEPTION

// The simulator serves another client: the number it refused with and its detail text.
class simulator_in_use : public category<255> {
public:
    static constexpr std::uint8_t fixed_code = 8;
    simulator_in_use(std::uint32_t number, const std::string& detail);
    std::uint32_t number() const noexcept { return number_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    std::uint32_t number_;
    std::string detail_;
};

// "<what> is badly aligned for alignment_size of <alignment>".
memory_misaligned_access misaligned_access(const std::string& what, int alignment);

// An operation that a simulator comms kind does not offer; no category of its own.
class not_supported_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The status that an error reply carries for a failed command.
struct error_triple {
    std::uint32_t category;
    std::uint32_t code;
    std::string message;
};

// Category 255 never reaches the host with its own code: it goes out as category 2, code 1.
error_triple error_triple_of(const base_exception& e);
// Any other standard exception is a fatal command error (category 2, code 1).
error_triple error_triple_of(const std::exception& e);

} // namespace exceptions
