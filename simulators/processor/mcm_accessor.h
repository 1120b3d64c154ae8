#pragma once

// Memory of a simulated Korva core that the simulator cannot reach directly, read and written
// word by word through the core's MCM port: a control word selects the start address, the
// direction and the MCM unit (the request's memory type), then the words flow through the data
// registers, optionally waiting for the port to be idle around each one. The link stays locked
// for the whole sequence so that no other user of the link interleaves with it.

#include "foundation/numbers/basic_accessor.h"
#include "simulators/processor/korva_constants.h"

#include <cstdint>

namespace simulator {

class target_view;

class mcm_accessor : public memory::basic_accessor {
public:
    // How often the status register is read for one wait.
    static constexpr unsigned idle_polls = 11;

    // The target outlives the accessor. wait_for_idle: poll the status register around every
    // word.
    mcm_accessor(target_view& target, const mcm_registers& registers, bool wait_for_idle)
        : target_(target), registers_(registers), wait_for_idle_(wait_for_idle) {}

    // A memory type the simulator offers itself goes to the target unchanged. Otherwise the
    // request's whole words are moved through the port; a request shorter than a word is
    // refused with code 3, and a port still busy after idle_polls reads fails the access with a
    // simulator error (category 255, code 6).
    void read(memory::request& r) override;
    void write(const memory::request& r) override;

private:
    // The number of whole words of the request; refuses one shorter than a word.
    std::uint64_t words_of(const memory::request& r) const;
    std::uint32_t read_word(std::uint32_t thread, std::uint32_t address);
    void write_word(std::uint32_t thread, std::uint32_t address, std::uint32_t value);
    void wait_until_idle(std::uint32_t thread);
    void start(const memory::request& r, std::uint32_t operation);

    target_view& target_;
    mcm_registers registers_;
    bool wait_for_idle_;
};

} // namespace simulator
