#include "cores/soc/core_creation.h"

#include "cores/framework/log_numbers.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_decoding.h"

#include <map>
#include <new>

namespace {

const char* const source = "create_core_object";

const char* const korva_retired_text =
    "        Korva 1.2 Processor Object is no longer supported\n";
const char* const creating_pyrn_text = "        Creating Pyrn 1.2 Processor Object \n";
const char* const creating_quv_text = "        Creating Quv-Jov Processor Object \n";
const char* const creating_korva_text = "        Creating Korva 2.1 Processor Object \n";
const char* const creating_zib_text = "        Creating Zib Processor Object \n";
const char* const creating_mips32_text = "        Creating MIPS32 Processor Object \n";
const char* const creating_mips64_text = "\t\t\tCreating MIPS64 Processor Object\n";
const char* const creating_cm_text = "        Creating MIPS Coherency Manager Object \n";
const char* const creating_dummy_text = "        Creating Dummy Processor Object \n";
const char* const register_block_text = "        ZEL Register block\n";
const char* const dummy_instead_text = "        Creating Dummy Processor Object Instead. \n";
const char* const pyrn_failed_text = "        Failed to instantiate Pyrn 1.2 processor!!!\n";
const char* const quv_failed_text = "        Failed to instantiate Quv-Jov processor!!!\n";
const char* const korva_failed_text = "        Failed to instantiate Korva 2.1 processor!!!\n";
const char* const zib_failed_text = "        Failed to instantiate Zib processor!!!\n";
const char* const mips32_comms_failed_text = "create_target_comms for MIPS32 failed\n";
const char* const mips64_comms_failed_text = "create_target_comms for MIPS64 failed\n";
const char* const cm_comms_failed_text = "create_target_comms for MIPS CM failed\n";
const char* const out_of_memory_text = "    *** Out of Memory creating Processor objects ***\n";

// The thread types a Korva-form descriptor gets when it names none.
constexpr std::uint32_t pyrn_thread_type = 9;
constexpr std::uint32_t quv_thread_type = 32;
constexpr std::size_t default_thread_types = 4;

struct factories {
    std::map<core_model, core_model_factory> models;
    std::map<debug_access, transport_factory> transports;
};

factories& registry() {
    static factories all;
    return all;
}

void log_creation(const creation_context& context, int level, const char* text) {
    log_message(static_cast<int>(context.soc_index),
                static_cast<int>(core_creation_counters().core_index), level, source, "%s", text);
}

void log_soc(const creation_context& context, int level, const char* text) {
    log_message(static_cast<int>(context.soc_index), no_unit, level, source, "%s", text);
}

soc_identity_record identity_of(const creation_context& context) {
    soc_identity_record identity;
    identity.jtag_id = context.jtag_id;
    return identity;
}

void append(const creation_context& context, std::shared_ptr<core> made) {
    context.cores->push_back(std::move(made));
}

// Placeholders start the monitoring of the SoC's first core.
void start_monitoring(const creation_context& context) {
    context.cores->front()->monitor_target(0, false);
}

// The placeholder kinds share one factory signature; dummy_core and zel_register_block differ
// only in what they serve.
template <typename Placeholder>
using placeholder_factory = std::shared_ptr<Placeholder> (*)(std::shared_ptr<tap>, std::uint32_t,
                                                             std::uint32_t, probe_identity*,
                                                             const soc_identity_record&,
                                                             const tdd::chain_table*,
                                                             settings_manager*, std::uint32_t,
                                                             core_creation_context, std::uint32_t);

template <typename Placeholder>
void append_placeholder(placeholder_factory<Placeholder> make, std::uint32_t reason,
                        const creation_context& context, std::uint32_t tap_number) {
    append(context, make(context.jtag, context.soc_index, core_creation_counters().core_index,
                         context.services, identity_of(context), context.table, context.settings,
                         reason, context.values, tap_number));
    start_monitoring(context);
}

void create_replacement(tdd::core_descriptor& descriptor, const creation_context& context,
                        std::uint32_t tap_number) {
    log_creation(context, server_log_level::warning, dummy_instead_text);
    descriptor.core_zel_id = tdd::core_kinds::ignore;
    append_placeholder(&make_dummy_core, placeholder_kind::creation_failed, context, tap_number);
}

// What every core model is made from; the model adds what only it needs.
core_model_request model_request(const std::shared_ptr<tdd::core_descriptor>& descriptor,
                                 const creation_context& context, std::uint32_t tap_number) {
    core_model_request request;
    request.tap_number = tap_number;
    request.soc_index = context.soc_index;
    request.core_index = core_creation_counters().core_index;
    request.descriptor = descriptor;
    request.context = &context;
    return request;
}

void fill_thread_types(tdd::core_descriptor& descriptor) {
    if (descriptor.form() != tdd::core_form::korva) {
        return;
    }
    auto& korva = static_cast<tdd::korva_core&>(descriptor);
    if (!korva.thread_type.empty()) {
        return;
    }
    switch (korva.core_zel_id) {
    case tdd::core_kinds::korva_wob:
    case tdd::core_kinds::korva_zov:
    case tdd::core_kinds::korva_zib:
        korva.thread_type.assign(default_thread_types, tdd::not_given);
        break;
    case tdd::core_kinds::korva_pyrn:
        korva.thread_type.assign(1, pyrn_thread_type);
        break;
    case tdd::core_kinds::jov:
        korva.thread_type.assign(1, quv_thread_type);
        break;
    default:
        break;
    }
}

// A Korva-family or Quv core: a refusal of the model becomes a placeholder.
void create_korva_family(core_model model, const char* creating, const char* failed,
                         const std::shared_ptr<tdd::core_descriptor>& descriptor,
                         const creation_context& context, std::uint32_t tap_number) {
    creation_counters& counters = core_creation_counters();
    log_creation(context, server_log_level::info, creating);
    core_model_request request = model_request(descriptor, context, tap_number);
    if (model == core_model::quv) {
        request.quv_index = counters.quv_index++;
    }
    std::shared_ptr<core> made;
    try {
        made = make_core_model(model, request);
    } catch (const exceptions::base_exception&) {
        made = nullptr;
    }
    if (!made) {
        log_creation(context, server_log_level::error, failed);
        create_replacement(*descriptor, context, tap_number);
        return;
    }
    append(context, std::move(made));
}

// A MIPS core or the coherence manager with its transport.
void create_mips(core_model model, const char* creating, const char* comms_failed,
                 const std::shared_ptr<tdd::core_descriptor>& descriptor, const tdd::soc& row,
                 const creation_context& context, std::uint32_t tap_number) {
    creation_counters& counters = core_creation_counters();
    log_creation(context, server_log_level::info, creating);
    if (model != core_model::mips_cm) {
        context.jtag->tap_reset(reset_mode::state_machine);
    }
    if (model == core_model::mips32 && descriptor->form() == tdd::core_form::mips) {
        auto& mips = static_cast<tdd::mips_core&>(*descriptor);
        if (mips.gcr_config == tdd::not_given) {
            mips.gcr_config = row.core_count - 1;
        }
    }
    transport_request comms;
    comms.soc_index = context.soc_index;
    comms.jtag = context.jtag;
    comms.tap_type = row.tap_type;
    comms.core_index = counters.core_index;
    comms.tap_number = tap_number;
    comms.table = context.table;
    comms.is_64bit = model == core_model::mips64r6;
    comms.apb_device_index = counters.apb_device_index;
    comms.settings = context.settings;
    comms.values = context.values;
    std::shared_ptr<target_comms> transport = create_target_comms(comms);
    if (!transport) {
        log_soc(context, server_log_level::warning, comms_failed);
        create_replacement(*descriptor, context, tap_number);
        return;
    }

    core_model_request request = model_request(descriptor, context, tap_number);
    request.transport = std::move(transport);
    if (model == core_model::mips32 && counters.core_index != 0 && !context.cores->empty()) {
        request.first_core_tap_count = context.cores->front()->tap_count();
    }
    std::shared_ptr<core> made = make_core_model(model, request);
    if (!made) {
        create_replacement(*descriptor, context, tap_number);
        return;
    }
    if (model == core_model::mips_cm) {
        made->on_connect_target(0);
    }
    const std::uint32_t taps = made->tap_count();
    append(context, std::move(made));

    switch (row.tap_type) {
    case tdd::tap_types::mips_oci_apb:
    case tdd::tap_types::mips_mdh:
        ++counters.apb_device_index;
        break;
    case tdd::tap_types::mips_ejtag_behind_mux:
    case tdd::tap_types::mips_ejtag:
        counters.tap_offset += taps;
        break;
    default:
        break;
    }
}

void create_placeholder(std::uint32_t kind, const creation_context& context,
                        std::uint32_t tap_number) {
    if (kind == tdd::core_kinds::ignore) {
        log_creation(context, server_log_level::info, creating_dummy_text);
        append_placeholder(&make_dummy_core, placeholder_kind::listed_as_ignored, context,
                           tap_number);
    } else {
        log_creation(context, server_log_level::info, register_block_text);
        append_placeholder(&make_zel_register_block, placeholder_kind::register_block, context,
                           tap_number);
    }
}

} // namespace

creation_counters& core_creation_counters() {
    static creation_counters counters;
    return counters;
}

std::optional<debug_access> debug_access_of(std::uint32_t tap_type) {
    switch (tap_type) {
    case tdd::tap_types::mips_ejtag:
    case tdd::tap_types::mips_ejtag_behind_mux:
        return debug_access::ejtag_tap;
    case tdd::tap_types::mips_oci:
    case tdd::tap_types::mips_oci_behind_mux:
        return debug_access::dbu_tap;
    case tdd::tap_types::mips_mdh:
        return debug_access::ejtag_apb;
    case tdd::tap_types::mips_oci_apb:
        return debug_access::dbu_apb;
    default:
        return std::nullopt;
    }
}

void set_core_model_factory(core_model model, core_model_factory factory) {
    if (factory) {
        registry().models[model] = std::move(factory);
    } else {
        registry().models.erase(model);
    }
}

void set_transport_factory(debug_access access, transport_factory factory) {
    if (factory) {
        registry().transports[access] = std::move(factory);
    } else {
        registry().transports.erase(access);
    }
}

void clear_core_factories() {
    registry().models.clear();
    registry().transports.clear();
}

std::shared_ptr<target_comms> create_target_comms(const transport_request& request) {
    const std::optional<debug_access> access = debug_access_of(request.tap_type);
    if (!access) {
        return nullptr;
    }
    const auto& transports = registry().transports;
    const auto found = transports.find(*access);
    if (found == transports.end()) {
        return nullptr;
    }
    return found->second(request);
}

std::shared_ptr<core> make_core_model(core_model model, const core_model_request& request) {
    const auto& models = registry().models;
    const auto found = models.find(model);
    if (found == models.end() || !found->second) {
        return nullptr;
    }
    return found->second(request);
}

void create_core_object(const std::shared_ptr<tdd::core_descriptor>& descriptor,
                        const tdd::soc& row, const creation_context& context) {
    creation_counters& counters = core_creation_counters();
    const std::uint32_t tap_number =
        tap_position(*context.table, context.soc_index) + counters.tap_offset;
    fill_thread_types(*descriptor);

    switch (descriptor->core_zel_id) {
    case tdd::core_kinds::korva_wob:
        log_creation(context, server_log_level::warning, korva_retired_text);
        create_replacement(*descriptor, context, tap_number);
        break;
    case tdd::core_kinds::korva_pyrn:
        create_korva_family(core_model::pyrn, creating_pyrn_text, pyrn_failed_text, descriptor,
                            context, tap_number);
        break;
    case tdd::core_kinds::jov:
        create_korva_family(core_model::quv, creating_quv_text, quv_failed_text, descriptor,
                            context, tap_number);
        break;
    case tdd::core_kinds::korva_zov:
        create_korva_family(core_model::korva_2_0, creating_korva_text, korva_failed_text,
                            descriptor, context, tap_number);
        break;
    case tdd::core_kinds::korva_zib:
        create_korva_family(core_model::zib, creating_zib_text, zib_failed_text, descriptor,
                            context, tap_number);
        break;
    case tdd::core_kinds::mips_legacy:
    case tdd::core_kinds::mips:
        create_mips(core_model::mips32, creating_mips32_text, mips32_comms_failed_text, descriptor,
                    row, context, tap_number);
        break;
    case tdd::core_kinds::mips64r6:
        create_mips(core_model::mips64r6, creating_mips64_text, mips64_comms_failed_text,
                    descriptor, row, context, tap_number);
        break;
    case tdd::core_kinds::mips_cm:
        create_mips(core_model::mips_cm, creating_cm_text, cm_comms_failed_text, descriptor, row,
                    context, tap_number);
        break;
    case tdd::core_kinds::ignore:
    case tdd::core_kinds::custom_register_block:
        create_placeholder(descriptor->core_zel_id, context, tap_number);
        break;
    default:
        create_replacement(*descriptor, context, tap_number);
        break;
    }
    ++counters.core_index;
}

std::size_t create_proc_objs_from_table(std::uint32_t soc_index, std::shared_ptr<tap> jtag,
                                        tdd::soc& row, soc::core_list& cores,
                                        probe_identity* services, tdd::chain_table* table,
                                        settings_manager* settings, core_creation_context values) {
    creation_counters& counters = core_creation_counters();
    counters = creation_counters{};
    counters.apb_device_index = row.pos_in_chain;

    creation_context context;
    context.cores = &cores;
    context.services = services;
    context.jtag = std::move(jtag);
    context.jtag_id = row.jtag_id;
    context.soc_index = soc_index;
    context.table = table;
    context.settings = settings;
    context.values = values;

    // On a debug hub whose cores end with the coherence manager, the manager is the hub's
    // first APB device and the cores follow it.
    const bool manager_first = row.tap_type == tdd::tap_types::mips_mdh && !row.cores.empty() &&
                               row.cores.back()->core_zel_id == tdd::core_kinds::mips_cm;
    if (manager_first) {
        counters.apb_device_index = row.pos_in_chain + 1;
    }
    // The row's descriptors may be replaced while they are created; walk a copy of the list.
    const std::vector<std::shared_ptr<tdd::core_descriptor>> descriptors = row.cores;
    try {
        for (std::size_t i = 0; i < descriptors.size(); ++i) {
            if (manager_first && i + 1 == descriptors.size()) {
                const std::uint32_t next = counters.apb_device_index;
                counters.apb_device_index = row.pos_in_chain;
                create_core_object(descriptors[i], row, context);
                counters.apb_device_index = next;
            } else {
                create_core_object(descriptors[i], row, context);
            }
        }
    } catch (const std::bad_alloc&) {
        log_message(static_cast<int>(soc_index), no_unit, server_log_level::exception,
                    "create_proc_objs_from_table", "%s", out_of_memory_text);
    }
    return cores.size();
}
