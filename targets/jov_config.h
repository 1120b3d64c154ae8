#pragma once

// Description of a Jov DSP core. The core is identified by an identification word (upper half
// 0x0F01 for a Jov core, lower half the core type) and, for core types it does not know by
// number, a version word read from the core's memory; from them follow the core's version
// number, its name and its features.

#include "targets/cpu_info.h"
#include "targets/register_context.h"
#include "targets/register_table.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace targets {
namespace jov {

class config : public cpu_info {
public:
    // The thread number starts at 0.
    config(std::uint32_t id, std::uint32_t version_word, std::int32_t vu_units);

    // "JOV" and the version in decimal.
    std::string name() const override;
    bool is_big_endian() const override { return false; }
    std::uint32_t architecture() const override { return targets::architecture::jov; }
    std::uint32_t num_vpe() const override { return 1; }
    // display_name, variable_length_isa, number_of_vu_units and, for version 320 only,
    // vedra_thread_no.
    property_list properties() const override;
    boost::shared_ptr<cpu_info> clone() const override;
    void read_configuration(accessor&) override {}
    // False for the identification word 0xFFFFFFFF, which means no core.
    bool is_valid() const override;
    std::uint32_t address_width() const override { return 32; }

    // 220 for a core that is not a Jov core; 220, 230, 310, 320 or 330 for the core types 1
    // to 5; for other types 420, or the version that a non-zero version word gives.
    std::int32_t version() const;
    // Version 450 or later and a core type above 15.
    bool has_variable_length_isa() const;

    std::uint32_t id() const noexcept { return id_; }
    std::uint32_t version_word() const noexcept { return version_word_; }
    std::int32_t thread_number() const noexcept { return thread_number_; }
    void set_thread_number(std::int32_t number) noexcept { thread_number_ = number; }
    std::int32_t vu_units() const noexcept { return vu_units_; }

private:
    std::uint32_t id_;
    std::uint32_t version_word_;
    std::int32_t thread_number_;
    std::int32_t vu_units_;
};

// A description from the identification word. For a Jov core of a type not known by number the
// version word is read from the core's memory; a failing read leaves it 0.
boost::shared_ptr<config> make_config(std::uint32_t id, memory_accessor& reader);
// A description from a core record: word 51 the identification word, word 52 the version word
// (0xFFFFFFFF there meaning none). Throws std::out_of_range for a shorter record.
boost::shared_ptr<config> make_config(const core_record& record);

// The registers of a register category (general 0, hardbreak 2, static_config 10, callstack
// 11) as the core's version has them; an empty pointer for any other category.
boost::shared_ptr<registers::context> register_context(std::uint32_t category,
                                                       std::int32_t version);

// A new table over the constant Jov register descriptors, under the Jov ABI.
boost::shared_ptr<registers::static_table> register_table();

} // namespace jov
} // namespace targets
