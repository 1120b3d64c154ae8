#include "probe_server/server_exception.h"

#include "foundation/text/strings.h"

namespace exceptions {

const char* const core_not_powered_text = "Core not powered";
const char* const memory_not_mapped_text = "Specified memory is not mapped";
const char* const memory_misaligned_access_format = "%s is badly aligned for alignment_size of %d";
const char* const simulator_in_use_text = "Simulator is in use";
const char* const shut_down_request_text = "The XQ-sim has been requested to close";

void raise_probe_error(std::uint8_t code, const std::string& message) {
    raise_probe_category_error(code, message);
}

simulator_in_use::simulator_in_use(std::uint32_t number, const std::string& detail)
    : category_t<255>(fixed_code, simulator_in_use_text), number_(number), detail_(detail) {}

memory_misaligned_access misaligned_access(const std::string& what, int alignment) {
    return memory_misaligned_access(
        zel::format_text(memory_misaligned_access_format, what.c_str(), alignment));
}

error_triple error_triple_of(const base_exception& e) {
    if (e.category() == 255) {
        return {2, code::command_fatal, e.what()};
    }
    return {e.category(), e.code(), e.what()};
}

error_triple error_triple_of(const std::exception& e) {
    if (const auto* own = dynamic_cast<const base_exception*>(&e)) {
        return error_triple_of(*own);
    }
    return {2, code::command_fatal, e.what()};
}

} // namespace exceptions
