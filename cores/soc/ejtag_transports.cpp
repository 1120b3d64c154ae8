#include "cores/soc/ejtag_transports.h"

#include "cores/access/access_clock.h"
#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_mips64.h"
#include "cores/access/ejtag/ejtag_regs_apb_impl.h"
#include "cores/access/ejtag/ejtag_regs_tap_impl.h"
#include "cores/access/ejtag/target_comms_ejtag.h"
#include "cores/access/mdh_apb_accessor.h"
#include "probe_server/probe/settings_manager.h"

#include <optional>
#include <utility>

namespace {

std::shared_ptr<ejtag_regs> register_access(debug_access access, const transport_request& request) {
    core_part* settings =
        request.settings == nullptr
            ? nullptr
            : &request.settings->core_entry(request.soc_index, request.core_index);
    if (access == debug_access::ejtag_tap) {
        return std::make_shared<ejtag_regs_tap_impl>(request.jtag, request.tap_number, settings);
    }
    const settings_record* probe =
        request.settings == nullptr ? nullptr : &request.settings->probe_values();
    auto accessor = std::make_shared<apb_utils::mdh_apb_accessor>(request.jtag, request.tap_number,
                                                                  request.apb_device_index, probe);
    return std::make_shared<ejtag_regs_apb_impl>(std::move(accessor));
}

} // namespace

std::shared_ptr<target_comms> make_ejtag_transport(const transport_request& request) {
    const std::optional<debug_access> access = debug_access_of(request.tap_type);
    if (!access || (*access != debug_access::ejtag_tap && *access != debug_access::ejtag_apb) ||
        !request.jtag) {
        return nullptr;
    }
    // A 64-bit core is reached through its own EJTAG TAP only.
    if (request.is_64bit && *access != debug_access::ejtag_tap) {
        return nullptr;
    }
    ejtag_engine_setup setup;
    setup.regs = register_access(*access, request);
    setup.soc = request.soc_index;
    setup.core = request.core_index;
    setup.settings = request.settings == nullptr
                         ? nullptr
                         : &request.settings->core_entry(request.soc_index, request.core_index);
    setup.targets = request.table;
    std::shared_ptr<tap> jtag = request.jtag;
    setup.jtag_clock = [jtag] { return jtag->jtag_clock(); };
    setup.clock = &access_clock::system();
    std::shared_ptr<ejtag_mips> engine;
    if (request.is_64bit) {
        engine = std::make_shared<ejtag_mips64>(setup);
    } else {
        engine = std::make_shared<ejtag_mips32>(setup);
    }
    return std::make_shared<target_comms_ejtag>(static_cast<int>(request.soc_index),
                                                static_cast<int>(request.core_index), nullptr,
                                                std::move(engine), request.is_64bit);
}

void register_ejtag_transports() {
    set_transport_factory(debug_access::ejtag_tap, &make_ejtag_transport);
    set_transport_factory(debug_access::ejtag_apb, &make_ejtag_transport);
}
