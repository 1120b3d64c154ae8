#pragma once

// A comms factory that chooses among named kinds: the "sim" setting of a session names the
// kind (see probe_server/comms_kind.h), and the factory registered under that name makes the
// link.

#include "simulators/comms/comms_factory.h"

#include <map>
#include <memory>
#include <string>

namespace simulator {

extern const char* const unknown_comms_text;

class comms_registrar : public comms_factory {
public:
    // A name that is already registered keeps its first factory; the new one is dropped. A null
    // factory is refused with std::invalid_argument.
    void add(const std::string& name, std::unique_ptr<comms_factory> factory);

    // Raises std::runtime_error "Unable to create comms for : <sim>" for a kind without a
    // factory; the factory's own failures pass unchanged.
    std::shared_ptr<basic_simulator_comms> create(const config::target_settings& settings,
                                                  zel::logger& logger,
                                                  std::uint32_t session_parameter) override;

private:
    std::map<std::string, std::unique_ptr<comms_factory>> factories_;
};

} // namespace simulator
