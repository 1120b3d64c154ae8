#pragma once

// Descriptions for cores that cannot be described from the target: an offline description that
// carries only what the caller knows about the core (after reading it failed), and an empty one
// for operations that need a description but have no target at all.

#include "targets/cpu_info.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <utility>

namespace targets {

class offline_cpu_info : public cpu_info {
public:
    // endian: 0 little-endian, anything else big-endian.
    offline_cpu_info(std::string name, std::int32_t family, std::int32_t endian,
                     std::int32_t thread_count)
        : name_(std::move(name)), family_(family), endian_(endian), thread_count_(thread_count) {}

    std::string name() const override { return name_; }
    bool is_big_endian() const override { return endian_ != 0; }
    std::uint32_t architecture() const override { return static_cast<std::uint32_t>(family_); }
    std::uint32_t num_vpe() const override { return static_cast<std::uint32_t>(thread_count_); }
    // display_name, endian ("big" or "little"), is_valid and address_width, each taken through
    // the virtual operations so that a derived description reports its own answers.
    property_list properties() const override;
    boost::shared_ptr<cpu_info> clone() const override;
    void read_configuration(accessor&) override {}
    bool is_valid() const override { return false; }
    std::uint32_t address_width() const override { return 0; }

private:
    std::string name_;
    std::int32_t family_;
    std::int32_t endian_;
    std::int32_t thread_count_;
};

class empty_cpu_info : public cpu_info {
public:
    std::string name() const override { return std::string(); }
    bool is_big_endian() const override { return false; }
    std::uint32_t architecture() const override { return 0; }
    std::uint32_t num_vpe() const override { return 0; }
    property_list properties() const override { return property_list(); }
    boost::shared_ptr<cpu_info> clone() const override;
    void read_configuration(accessor&) override {}
    bool is_valid() const override { return false; }
    std::uint32_t address_width() const override { return 0; }
};

} // namespace targets
