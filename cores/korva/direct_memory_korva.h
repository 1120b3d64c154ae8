#pragma once

// Ordinary memory of a Korva core reached straight through its target comms (the slow access
// path), and the memory-mapped register window through the debug port. It serves memory type 0
// only; every other memory type is refused (false). A core uses it until its variant has a
// memory model of its own.

#include "cores/korva/korva_core_services.h"
#include "cores/korva/register_memory.h"

#include <functional>

namespace korva {

class direct_memory_korva : public memory_model {
public:
    explicit direct_memory_korva(const model_parts& parts);

    bool read_word(std::uint16_t thread, std::uint32_t address, std::uint32_t& out) override;
    bool write_word(std::uint16_t thread, std::uint32_t address, std::uint32_t value) override;
    bool read(const memory_request& request, std::uint8_t* buffer) override;
    bool write(const memory_request& request, const std::uint8_t* buffer) override;

private:
    // The byte count of the request; false when it is not one this model serves.
    bool span(const memory_request& request, std::uint32_t& bytes) const;
    // One request: slow(bytes) moves ordinary memory, word(address, offset) each word of the
    // register window.
    bool transfer(const memory_request& request, const char* source,
                  const std::function<bool(std::uint32_t)>& slow,
                  const std::function<bool(std::uint32_t, std::uint32_t)>& word);

    target_comms_korva& comms_;
    port_register_memory registers_;
    int log_soc_;
    int log_core_;
};

} // namespace korva
