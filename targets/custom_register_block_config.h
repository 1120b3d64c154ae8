#pragma once

// Description of a block of memory-mapped device registers that a simulator presents as a
// target of its own. It carries one identification word; every other answer is fixed.

#include "targets/cpu_info.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace targets {
namespace custom_register_block {

class config : public fixed_cpu_info {
public:
    // "Memory Mapped Device".
    explicit config(std::uint32_t id);
    boost::shared_ptr<cpu_info> clone() const override;

    std::uint32_t id() const noexcept { return id_; }

private:
    std::uint32_t id_;
};

boost::shared_ptr<config> make_config(std::uint32_t id);
// The identification word is word 51 of the record; throws std::out_of_range for a shorter
// record.
boost::shared_ptr<config> make_config(const core_record& record);

} // namespace custom_register_block
} // namespace targets
