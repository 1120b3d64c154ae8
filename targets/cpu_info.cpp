#include "targets/cpu_info.h"

#include <stdexcept>
#include <string>

namespace targets {

std::uint32_t record_word(const core_record& record, std::size_t n) {
    if (n >= record.size()) {
        throw std::out_of_range("Core record of " + std::to_string(record.size()) +
                                " words has no word " + std::to_string(n));
    }
    return record[n];
}

memory_accessor::~memory_accessor() = default;
register_accessor::~register_accessor() = default;
accessor::~accessor() = default;

void cpu_info::set_breakpoint_features(std::uint32_t, std::uint32_t) {}

cpu_info::~cpu_info() = default;

property_list fixed_cpu_info::properties() const {
    return {{"display_name", std::string(name_)}};
}

} // namespace targets
