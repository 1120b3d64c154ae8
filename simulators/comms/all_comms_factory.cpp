#include "simulators/comms/all_comms_factory.h"

#include "probe_server/comms_kind.h"
#include "simulators/comms/typed_comms_factory.h"
#include "simulators/comms/xqtiny_comms.h"

namespace simulator {

namespace {

// Positions in comms_kinds.
constexpr std::size_t xqtiny_kind = 3;

} // namespace

all_comms_factory::all_comms_factory() {
    add(comms_kinds[xqtiny_kind], std::make_unique<typed_comms_factory<xqtiny_comms>>());
}

} // namespace simulator
