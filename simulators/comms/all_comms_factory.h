#pragma once

// The comms registry of the server: every comms kind that its simulator sessions serve. Kinds
// whose links the server does not have yet are not registered, so a session that names one
// fails as for any unknown kind.

#include "simulators/comms/comms_registrar.h"

namespace simulator {

class all_comms_factory : public comms_registrar {
public:
    all_comms_factory();
};

} // namespace simulator
