#include "cores/soc/dbu_transports.h"

#include "cores/access/dbu/dbu_regs_apb_impl.h"
#include "cores/access/dbu/dbu_regs_tap_impl.h"
#include "cores/access/dbu/target_comms_dbu.h"
#include "cores/access/mdh_apb_accessor.h"
#include "probe_server/probe/settings_manager.h"

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

namespace {

// What the transports on one DBU register block share.
struct shared_block {
    std::shared_ptr<dbu_regs> regs;
    comms::scan_chain_state chain_state;
};

// (TAP, chain position, APB device or -1).
using block_key = std::tuple<const tap*, std::uint32_t, std::int64_t>;

std::map<block_key, std::weak_ptr<shared_block>>& blocks() {
    static std::map<block_key, std::weak_ptr<shared_block>> made;
    return made;
}

std::shared_ptr<dbu_regs> make_regs(debug_access access, const transport_request& request) {
    if (access == debug_access::dbu_tap) {
        return std::make_shared<dbu_regs_tap_impl>(request.jtag, request.tap_number);
    }
    const settings_record* probe =
        request.settings == nullptr ? nullptr : &request.settings->probe_values();
    auto accessor = std::make_shared<apb_utils::mdh_apb_accessor>(request.jtag, request.tap_number,
                                                                  request.apb_device_index, probe);
    return std::make_shared<dbu_regs_apb_impl>(std::move(accessor));
}

// The block of the request's register access, made on first use and kept while a transport
// holds it.
std::shared_ptr<shared_block> block_for(debug_access access, const transport_request& request) {
    const block_key key{
        request.jtag.get(), request.tap_number,
        access == debug_access::dbu_apb ? static_cast<std::int64_t>(request.apb_device_index) : -1};
    auto& made = blocks();
    for (auto it = made.begin(); it != made.end();) {
        it = it->second.expired() ? made.erase(it) : std::next(it);
    }
    if (auto existing = made[key].lock()) {
        return existing;
    }
    auto block = std::make_shared<shared_block>();
    block->regs = make_regs(access, request);
    made[key] = block;
    return block;
}

} // namespace

std::shared_ptr<target_comms> make_dbu_transport(const transport_request& request) {
    const std::optional<debug_access> access = debug_access_of(request.tap_type);
    if (!access || (*access != debug_access::dbu_tap && *access != debug_access::dbu_apb) ||
        !request.jtag) {
        return nullptr;
    }
    std::shared_ptr<shared_block> block = block_for(*access, request);
    target_comms_dbu::setup setup;
    // The register access lives as long as the block, which lives as long as the transport.
    setup.regs = std::shared_ptr<dbu_regs>(block, block->regs.get());
    setup.soc = static_cast<int>(request.soc_index);
    setup.core = static_cast<int>(request.core_index);
    setup.settings = request.settings == nullptr
                         ? nullptr
                         : &request.settings->core_entry(request.soc_index, request.core_index);
    setup.chain_state = &block->chain_state;
    return std::make_shared<target_comms_dbu>(setup);
}

void register_dbu_transports() {
    set_transport_factory(debug_access::dbu_tap, &make_dbu_transport);
    set_transport_factory(debug_access::dbu_apb, &make_dbu_transport);
}
