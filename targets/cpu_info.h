#pragma once

// The abstract description of one debuggable core, its property list, and the interfaces
// through which a description reads a live target.

#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"
#include "targets/abi.h"

#include <boost/shared_ptr.hpp>
#include <boost/variant.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace targets {

// A property holds a flag, a signed 32-bit number (register words are kept as their bit
// pattern) or a text.
using property_value = boost::variant<bool, std::int32_t, std::string>;
using property = std::pair<std::string, property_value>;
// Pairs in the order the description emits them; no key appears twice.
using property_list = std::vector<property>;

// A core configuration record as probes and board descriptions report it: a sequence of 32-bit
// words, each family reading the words it needs.
using core_record = std::vector<std::uint32_t>;

// Word n of a record; throws std::out_of_range when the record is shorter.
std::uint32_t record_word(const core_record& record, std::size_t n);

// Reads target memory for a description while it is being made.
class memory_accessor {
public:
    // The 32-bit word at address; access selects the kind of memory access. Throws a standard
    // exception when the read fails.
    virtual std::uint32_t read_word(const TargetAddress& address, std::uint32_t access) = 0;
    virtual ~memory_accessor();
};

// Reads and writes target registers by index (in the index space of the core's family).
class register_accessor {
public:
    // One value per index, in the order of the indexes.
    virtual std::vector<integer_variant>
    read_registers(const std::vector<std::uint32_t>& indexes) = 0;
    // values has one element per index.
    virtual void write_registers(const std::vector<std::uint32_t>& indexes,
                                 const std::vector<integer_variant>& values) = 0;
    // True when the register exists on this target and can be reached.
    virtual bool has_register(std::uint32_t index) = 0;
    virtual ~register_accessor();
};

// Memory and register access to one live target.
class accessor : public memory_accessor, public register_accessor {
public:
    ~accessor() override;
};

class cpu_info {
public:
    // Display name of the core type.
    virtual std::string name() const = 0;
    virtual bool is_big_endian() const = 0;
    // Architecture kind (targets::architecture); selects the register naming schemes.
    virtual std::uint32_t architecture() const = 0;
    // Number of virtual processors; 1 for cores without that notion.
    virtual std::uint32_t num_vpe() const = 0;
    virtual property_list properties() const = 0;
    // A new, independent copy.
    virtual boost::shared_ptr<cpu_info> clone() const = 0;
    // Refines the description from the registers of a live target.
    virtual void read_configuration(accessor& target) = 0;
    // Records the hardware-breakpoint capabilities a caller found; ignored unless a family
    // uses them.
    virtual void set_breakpoint_features(std::uint32_t range_support, std::uint32_t guest_support);
    // True when the description rests on real identification data.
    virtual bool is_valid() const = 0;
    // 32 or 64.
    virtual std::uint32_t address_width() const = 0;
    virtual ~cpu_info();
};

// A description whose answers are all fixed: a little-endian, valid, 64-bit target with one
// virtual processor, a name, an architecture kind and only its display name as property.
// Subclasses add what identifies them and how they copy themselves.
class fixed_cpu_info : public cpu_info {
public:
    std::string name() const override { return name_; }
    bool is_big_endian() const override { return false; }
    std::uint32_t architecture() const override { return architecture_; }
    std::uint32_t num_vpe() const override { return 1; }
    // display_name only.
    property_list properties() const override;
    void read_configuration(accessor&) override {}
    bool is_valid() const override { return true; }
    std::uint32_t address_width() const override { return 64; }

protected:
    fixed_cpu_info(const char* name, std::uint32_t architecture)
        : name_(name), architecture_(architecture) {}

private:
    const char* name_;
    std::uint32_t architecture_;
};

} // namespace targets
