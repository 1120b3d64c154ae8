#pragma once

// How a simulator session shapes its flat list of cores into the board of SoCs and cores that
// the host addresses. Each core is offered once, in the simulator's order; the "soc-layout"
// setting (entries separated by commas) places the core of the same position: "auto" (or no
// entry) groups it automatically, "ignore" (any case) leaves it out, and "s<SoC>c<core>" puts it
// there. Automatic grouping keeps consecutive non-MIPS cores in one SoC and MIPS cores in SoCs
// of their cluster's size; MIPS and non-MIPS cores never share a SoC.
//
// A record of the description starts with a word whose value, the two low bits cleared, is the
// record's length in bytes.

#include "cores/framework/simulator_processor.h"
#include "simulators/session/target_selector.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel {
class logger;
} // namespace zel

namespace simulator {

using core_record = std::shared_ptr<const core_description>;

namespace core_kind {
constexpr std::uint32_t mips32 = 32;
constexpr std::uint32_t mips64 = 37;
// No processor, or a position that no core fills.
constexpr std::uint32_t placeholder = 99;
} // namespace core_kind

// A new record of the kind, shaped as its kind has it (216 bytes for kinds 1 to 6, 112 for the
// MIPS kinds, 8 for any other), with the words a processor has not filled in yet.
std::shared_ptr<core_description> make_core_description(std::uint32_t kind);

struct soc_entry {
    // Ten words: 40, 1, 4, 0, 0, 0, the number of cores, 0, 0, 1.
    std::vector<std::uint32_t> record;
    std::vector<core_record> cores;
};

struct target_description {
    // 12, 1 and the number of SoCs.
    std::array<std::uint32_t, 3> board{{12, 1, 0}};
    std::vector<soc_entry> socs;
};

class soc_layout {
public:
    // The logger is told where each core goes; it outlives the layout.
    soc_layout(const std::string& setting, zel::logger& logger);

    // The position of the next core (thread 0, no thread context), or none when it is left out.
    // An explicit position with a number above 65535 is badly formatted, as a malformed one.
    std::optional<target_selector> assign(const core_record& record);
    // The description of the board, once every core has been offered.
    target_description finish();

private:
    std::optional<target_selector> place_explicitly(const std::string& entry,
                                                    const core_record& record);
    target_selector place_automatically(const core_record& record);
    void put(std::uint32_t soc, std::uint32_t core, const core_record& record);
    void add_soc();

    std::uint32_t core_number_ = 0;
    std::vector<std::string> entries_;
    zel::logger& logger_;
    target_description description_;
};

} // namespace simulator
