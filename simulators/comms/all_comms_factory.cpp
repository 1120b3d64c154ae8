/*
 * Fills the registry with a factory for each kind the server can link to, looking up the names by
 * position in comms_kinds. Kinds that call a loaded library are wrapped in a bounding factory,
 * while three others each get a plain sap_comms_factory.
 */
#include "simulators/comms/all_comms_factory.h"

#include "probe_server/comms_kind.h"
#include "simulators/comms/bounded_simulator_comms.h"
#include "simulators/comms/mdi_comms_factory.h"
#include "simulators/comms/reconnectable_simulator_comms.h"
#include "simulators/comms/typed_comms_factory.h"
#include "simulators/comms/xqtiny_comms.h"
#include "simulators/galnor/galnor_comms.h"
#include "simulators/mdi/make_mdi_comms.h"
#include "simulators/sap/sap_simulator_comms.h"

namespace simulator {

namespace {

// Positions in comms_kinds.
constexpr std::size_t exec_kind = 0;
// These positions must follow the order of comms_kinds; a wrong one registers a factory under
// another kind's name.
constexpr std::size_t ext_kind = 1;
constexpr std::size_t simulator_kind = 2;
constexpr std::size_t xqtiny_kind = 3;
constexpr std::size_t galnor_kind = 4;
constexpr std::size_t mdi_tulk_kind = 7;
constexpr std::size_t mdi_remote_tulk_kind = 8;

} // namespace

all_comms_factory::all_comms_factory() {
    // The links that call into a library loaded into the server run those calls with a bound.
    add(comms_kinds[xqtiny_kind], std::make_unique<bounded_comms_factory>(
                                      std::make_unique<typed_comms_factory<xqtiny_comms>>()));
    add(comms_kinds[mdi_remote_tulk_kind],
        std::make_unique<bounded_comms_factory>(
            std::make_unique<mdi_comms_factory>(mdi_link_creator())));
    // Bounding is the outermost layer, so what the reconnectable link does during a call, a remake
    // included, also runs on the library thread within the time limit.
    add(comms_kinds[mdi_tulk_kind],
        std::make_unique<bounded_comms_factory>(std::make_unique<reconnectable_comms_factory>(
            std::make_unique<mdi_comms_factory>(mdi_link_creator()))));
    add(comms_kinds[galnor_kind], std::make_unique<bounded_comms_factory>(
                                      std::make_unique<typed_comms_factory<galnor_comms>>()));
    // Each kind needs a factory object of its own, because add takes ownership.
    add(comms_kinds[simulator_kind], std::make_unique<sap::sap_comms_factory>());
    add(comms_kinds[ext_kind], std::make_unique<sap::sap_comms_factory>());
    add(comms_kinds[exec_kind], std::make_unique<sap::sap_comms_factory>());
}

} // namespace simulator
