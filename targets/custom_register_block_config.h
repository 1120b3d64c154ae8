#pragma once

// Description of a block of memory-mapped device registers that a simulator presents as a
// target of its own. It carries one identification word; every other answer is fixed.

#include "targets/cpu_info.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace targets {
namespace custom_register_block {

class config : public cpu_info {
public:
    explicit config(std::uint32_t id) : id_(id) {}

    // "Memory Mapped Device".
    std::string name() const override;
    bool is_big_endian() const override { return false; }
    std::uint32_t architecture() const override { return targets::architecture::register_block; }
    std::uint32_t num_vpe() const override { return 1; }
    // display_name only.
    property_list properties() const override;
    boost::shared_ptr<cpu_info> clone() const override;
    void read_configuration(accessor&) override {}
    bool is_valid() const override { return true; }
    std::uint32_t address_width() const override { return 64; }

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
