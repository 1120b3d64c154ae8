/*
 * Works out which Jov core is present from its identification word and version word, and derives
 * the core's name, features and register lists from that. The two make_config functions obtain the
 * words, one with a memory read and the other from a core record, and store them in a config.
 * Nothing derived is cached: name(), properties() and has_variable_length_isa() all go back to
 * version(). register_context() takes the version as a plain number, so it needs no config object.
 */
#include "targets/jov_config.h"

#include "targets/register_descriptor_tables.h"
#include "targets/register_naming.h"

#include <boost/make_shared.hpp>

#include <exception>

namespace targets {
namespace jov {

namespace {

constexpr std::uint32_t jov_family = 0x0F01;
constexpr std::uint32_t no_core = 0xFFFFFFFFu;
// Where cores of later types keep their version word, and the access that reads it.
constexpr std::uint32_t version_word_address = 0x02000478;
constexpr std::uint32_t version_word_access = 12;

constexpr std::size_t record_id_word = 51;
constexpr std::size_t record_version_word = 52;

std::uint32_t family_of(std::uint32_t id) {
    return id >> 16;
}
std::uint32_t type_of(std::uint32_t id) {
    return id & 0xFFFF;
}

// The version of the core types known by number, 1 to 5; 0 for the others.
std::int32_t known_version(std::uint32_t type) {
    // Indexed by type - 1, so the range check must come first: identification word 0x0F010003 has
    // type 3 and gives 310.
    static const std::int32_t versions[] = {220, 230, 310, 320, 330};
    return type >= 1 && type <= 5 ? versions[type - 1] : 0;
}

} // namespace

config::config(std::uint32_t id, std::uint32_t version_word, std::int32_t vu_units)
    : id_(id), version_word_(version_word), thread_number_(0), vu_units_(vu_units) {}

std::int32_t config::version() const {
    if (family_of(id_) != jov_family) {
        return 220;
    }
    const std::int32_t known = known_version(type_of(id_));
    const std::int32_t by_type = known != 0 ? known : 420;
    // Only types outside 1 to 5 reach 420 here, so a version word never overrides a known type.
    // The word's top and lowest bytes are ignored: 0x00030400 gives 3 * 100 + 4 * 10 + 110 = 450.
    if (by_type >= 420 && version_word_ != 0) {
        return static_cast<std::int32_t>((version_word_ >> 16) & 0xFF) * 100 +
               static_cast<std::int32_t>((version_word_ >> 8) & 0xFF) * 10 + 110;
    }
    return by_type;
}

bool config::has_variable_length_isa() const {
    // The family needs no check of its own, because version() gives 220 for other families and so
    // fails the first test.
    return version() >= 450 && type_of(id_) > 15;
}

std::string config::name() const {
    return "JOV" + std::to_string(version());
}

property_list config::properties() const {
    property_list result = {
        {"display_name", name()},
        {"variable_length_isa", has_variable_length_isa()},
        {"number_of_vu_units", vu_units_},
    };
    // Tests the version and not the type, so type 4 qualifies and so does an unknown type with
    // version word 0x00020100 (200 + 10 + 110).
    if (version() == 320) {
        result.emplace_back("vedra_thread_no", thread_number_);
    }
    return result;
}

boost::shared_ptr<cpu_info> config::clone() const {
    return boost::make_shared<config>(*this);
}

bool config::is_valid() const {
    return id_ != no_core;
}

boost::shared_ptr<config> make_config(std::uint32_t id, memory_accessor& reader) {
    std::uint32_t version_word = 0;
    // Memory is touched only when version() would use the word; for other cores the read could not
    // change the result.
    if (family_of(id) == jov_family && known_version(type_of(id)) == 0) {
        try {
            version_word = reader.read_word(
                TargetAddress(version_word_address, TargetAddress::kind_32), version_word_access);
        } catch (const std::exception&) {
            // A core that does not answer is still described, by its type alone.
            version_word = 0;
        }
    }
    return boost::make_shared<config>(id, version_word, 0);
}

boost::shared_ptr<config> make_config(const core_record& record) {
    const std::uint32_t id = record_word(record, record_id_word);
    const std::uint32_t version_word = record_word(record, record_version_word);
    // Zero makes version() fall back to 420, while 0xFFFFFFFF would decode as 25500 + 2550 + 110 =
    // 28160.
    return boost::make_shared<config>(id, version_word == 0xFFFFFFFFu ? 0 : version_word, 0);
}

boost::shared_ptr<registers::context> register_context(std::uint32_t category,
                                                       std::int32_t version) {
    if (category != context::general && category != context::hardbreak &&
        category != context::static_config && category != context::callstack) {
        return {};
    }
    const std::string name = context_name(abi::jov, category, 0);
    std::vector<std::uint32_t> indexes;
    for (const auto& pair : context_registers(abi::jov, name)) {
        indexes.push_back(pair.first);
    }
    // Older cores lack the later breakpoint registers and the interrupt-status words of the
    // call stack.
    std::size_t keep = indexes.size();
    if (category == context::hardbreak) {
        // Registers are cut from the end, so this depends on the context listing index 159 first
        // and then 193 to 195. Version 220 keeps one, 230 keeps two and 310 keeps all four.
        keep = version <= 229 ? 1 : version <= 309 ? 2 : keep;
    } else if (category == context::callstack && version <= 309) {
        // The interrupt words, indexes 197 to 204, must stay the last eight of the callstack list;
        // 18 of its 26 registers remain.
        keep -= 8;
    }
    return boost::make_shared<registers::context>(indexes.begin(), indexes.begin() + keep, name);
}

boost::shared_ptr<registers::static_table> register_table() {
    return boost::make_shared<registers::static_table>(
        jov_register_descriptors.data(),
        jov_register_descriptors.data() + jov_register_descriptors.size(), abi::jov);
}

} // namespace jov
} // namespace targets
