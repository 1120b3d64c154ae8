#include "cores/mips/model/mips_core_factory.h"

#include "cores/mips/model/mips32_core.h"
#include "cores/mips/model/mips64r6_core.h"
#include "cores/mips/model/mips_cm.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/probe_identity.h"

#include <exception>
#include <string>

namespace {

// The QB34 captures trace into its DDR buffer and may hold a core while it drains a stream;
// other probes have no trace capture.
std::shared_ptr<const core_tap_description> trace_description(const creation_context& context) {
    auto description = std::make_shared<core_tap_description>();
    if (context.services != nullptr &&
        context.services->model_number() == probe_identity::qb34_model) {
        description->probe_model = 58;
        description->pause_allowed = 1;
    }
    return description;
}

// The model for the request, connected before it is returned (see make_mips32_core).
template <typename Model>
std::shared_ptr<core> make_mips_core(const core_model_request& request, const char* family,
                                     const char* source) {
    if (!request.transport) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         std::string(family) + " core without debug transport");
    }
    const creation_context* context = request.context;
    if (context == nullptr || context->settings == nullptr) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         std::string(family) + " core without settings store");
    }
    mips_core_setup setup;
    setup.soc_number = request.soc_index;
    setup.core_number = request.core_index;
    setup.comms = request.transport;
    if (request.descriptor && request.descriptor->form() == tdd::core_form::mips) {
        setup.config_record = static_cast<tdd::mips_core*>(request.descriptor.get());
    }
    setup.jtag = context->jtag;
    setup.settings = context->settings;
    setup.system = context->table;
    setup.values = context->values;
    setup.thread_count = request.thread_count == 0 ? 1 : request.thread_count;
    setup.tap_description = trace_description(*context);
    auto made = std::make_shared<Model>(setup);
    // Nothing else connects a MIPS core: it is connected as it is made, so that it answers for
    // its identity and endianness from the start. A failure leaves it offline, not missing.
    try {
        made->on_connect_target(0);
    } catch (const std::exception& e) {
        log_message(static_cast<int>(setup.soc_number), static_cast<int>(setup.core_number),
                    server_log_level::exception, source, "%s\n", e.what());
        made->status().set_state(core_life::offline);
    }
    if (request.soc_core_count != nullptr && setup.core_number == 0) {
        *request.soc_core_count = static_cast<std::uint32_t>(made->cps_core_count());
    }
    return made;
}

} // namespace

std::shared_ptr<core> make_mips32_core(const core_model_request& request) {
    return make_mips_core<mips32_core>(request, "MIPS32", "make_mips32_core");
}

std::shared_ptr<core> make_mips64r6_core(const core_model_request& request) {
    return make_mips_core<mips64r6_core>(request, "MIPS64", "make_mips64r6_core");
}

void register_mips_core_models() {
    set_core_model_factory(core_model::mips32, &make_mips32_core);
    set_core_model_factory(core_model::mips64r6, &make_mips64r6_core);
    set_core_model_factory(core_model::mips_cm, &make_mips_cm);
}
