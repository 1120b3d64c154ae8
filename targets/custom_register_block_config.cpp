#include "targets/custom_register_block_config.h"

#include <boost/make_shared.hpp>

namespace targets {
namespace custom_register_block {

namespace {
const char* const block_name = "Memory Mapped Device";
constexpr std::size_t record_id_word = 51;
} // namespace

config::config(std::uint32_t id)
    : fixed_cpu_info(block_name, targets::architecture::register_block), id_(id) {}

boost::shared_ptr<cpu_info> config::clone() const {
    return boost::make_shared<config>(id_);
}

boost::shared_ptr<config> make_config(std::uint32_t id) {
    return boost::make_shared<config>(id);
}

boost::shared_ptr<config> make_config(const core_record& record) {
    return boost::make_shared<config>(record_word(record, record_id_word));
}

} // namespace custom_register_block
} // namespace targets
