#include "simulators/processor/korva_factory.h"

#include "cores/framework/simulator_target_view.h"
#include "cores/korva/korva_sim/simkorva_maker.h"
#include "simulators/processor/korva_sample_sink.h"
#include "simulators/processor/korva_xq_info_impl.h"
#include "simulators/processor/mcm_mapped_accessor.h"
#include "targets/korva_constants.h"

namespace simulator {

namespace {

constexpr std::uint32_t korva_family = 3;

using position = targets::korva_constants::position;

// The identity record's view of the constant set a version selects.
korva_constants constants_of(const korva_version& version) {
    const targets::korva_constants& set =
        targets::select_korva_constants(version[0], version[1], false);
    const auto& v = set.values;
    korva_constants c;
    c.revision_detail_register = v[position::KORVAC_ID];
    c.minor_revision_mask = v[position::KORVAC_ID_MINOR_BITS];
    c.minor_revision_shift = v[position::KORVAC_ID_MINOR_S];
    c.core_id_register = v[position::CORE_ID];
    c.mcm.control = v[position::MCMGCTRL];
    c.mcm.data = v[position::MCMDATAX];
    c.mcm.final_data = v[position::MCMDATAT];
    c.mcm.status = v[position::MCMSTATUS_IDLE];
    return c;
}

korva_sim::variant variant_of(korva_processor_kind kind) {
    switch (kind) {
    case korva_processor_kind::simpyrn2:
        return korva_sim::variant::pyrn2;
    case korva_processor_kind::simkorvaip:
        return korva_sim::variant::korva_ip;
    case korva_processor_kind::simzib:
        return korva_sim::variant::zib;
    case korva_processor_kind::simkorva2:
        break;
    }
    return korva_sim::variant::korva2;
}

std::unique_ptr<processor> make(korva_processor_kind kind, virtual_vrell_utilities& utilities,
                                target_view& target) {
    // The port keeps no state of its own: one serves every processor.
    static korva_mcm_port port;
    return korva_sim::make_processor(variant_of(kind), utilities, target, &port);
}

} // namespace

std::unique_ptr<xq_info> korva_factory::create(virtual_vrell_utilities& utilities,
                                               target_view& target) {
    if (target.description().family != korva_family) {
        return nullptr;
    }
    install_korva_sample_sink();
    return std::make_unique<korva_xq_info_impl>(utilities, target, constants_of, make);
}

} // namespace simulator
