#pragma once

// A stateful stand-in for the debug registers of one MIPS core, reached by register id through
// the register accessor interface: register values by id, a capability profile (breakpoint
// counts, the complex break block and its features, which register bits are writable), a log of
// every transaction and faults injected on request. The breakpoint accessors and the trigger
// model run over it directly, or over a register cache in front of it.
//
// The model behaves as the hardware does: a write changes only the writable bits of a register
// and keeps its width; the status registers' hit bits (0-14) are cleared by writing 0 and never
// set by a write; a read-modify-write combines as the comms' does, reads the register back and,
// with restore, writes the old value again.

#include "debug/breakpoints/mips/debug_register_access.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace targets {
namespace mips {
class config;
}
} // namespace targets

namespace xq_testing {

// What a core offers of breakpoints and complex triggers.
struct drseg_profile {
    std::string name;
    std::int32_t instruction_breakpoints = 0;
    std::int32_t data_breakpoints = 0;
    // DCR.CBT: the core has the complex break and trigger block; cbtc is its control word (bit 0
    // pass counters, 1 tuples, 2 qualifiers, 3 priming).
    bool complex = false;
    std::uint32_t cbtc = 0;
    // A MIPS64 core (Config0.AT 2), Config3.MSAP and Config3.VZ.
    bool sixty_four = false;
    bool msa = false;
    bool guest_ids = false;
    // The width of the registers in bytes (4 or 8).
    std::uint32_t width = 4;
    // Writable bits by register id; a register not listed takes every bit of its width.
    std::map<IDXMIPS, std::uint64_t> writable;
    // Register values at the start; every other register reads 0.
    std::map<IDXMIPS, std::uint64_t> values;
};

// A core without the complex block.
drseg_profile no_complex_profile(std::int32_t instruction, std::int32_t data);
// Every complex feature, every complex control bit writable; the precondition registers list
// instruction breakpoints for the instruction kind and data breakpoints for the data kind.
drseg_profile full_complex_profile(std::int32_t instruction, std::int32_t data);
// Every complex feature, with complex control registers whose fields are only partly writable:
// the tuple and qualifier index fields take their lowest bit only, the priming field two bits
// (0x3), and the data breakpoints' qualifier field none (it keeps the index the core holds).
drseg_profile partial_fields_profile(std::int32_t instruction, std::int32_t data);

// The configuration words of a core with the profile: DCR (instruction and data breakpoints,
// CBT), IBS and DBS counting the breakpoints, CBTC, Config0 to Config3.
boost::shared_ptr<targets::mips::config> make_profile_config(const drseg_profile& profile);

class drseg_model : public drseg::register_accessor {
public:
    // One call of the accessor interface that reached the model.
    struct transaction {
        // "read", "write" or "modify".
        std::string kind;
        std::vector<IDXMIPS> ids;
        // The values written; for "modify" the value and the mask.
        std::vector<integer_variant> values;
        bool restore = false;
        std::string operation;
    };

    explicit drseg_model(drseg_profile profile);

    const drseg_profile& profile() const { return profile_; }
    // The register as the core holds it (an unsigned value of the profile's width).
    std::uint64_t value(IDXMIPS id) const;
    // Sets a register as the core itself would (a hit, a count), without a transaction.
    void set(IDXMIPS id, std::uint64_t value);
    std::uint64_t writable(IDXMIPS id) const;

    const std::vector<transaction>& log() const { return log_; }
    void clear_log() { log_.clear(); }
    // The transactions of a kind.
    std::size_t count_of(const std::string& kind) const;
    // Every id the transactions of a kind named, in order.
    std::vector<IDXMIPS> ids_of(const std::string& kind) const;

    // The next `times` calls of the kind fail with std::runtime_error "<kind> refused" before
    // they change anything (the failing call is still logged).
    void fail(const std::string& kind, int times = 1);
    // The next `times` reads answer one value fewer than asked for (the last one missing).
    void answer_short(int times = 1) { shortReads_ += times; }
    // Answers reads through this function (id, the value the model holds) instead; the fuzz
    // program feeds its input through it. An empty function restores the model's own answers.
    void answer_reads_with(std::function<integer_variant(IDXMIPS, std::uint64_t)> answer) {
        answer_ = std::move(answer);
    }

    std::vector<integer_variant> read_registers(const std::vector<IDXMIPS>& ids) override;
    void write_registers(const std::vector<IDXMIPS>& ids,
                         const std::vector<integer_variant>& values) override;
    std::vector<integer_variant>
    modify_registers(const std::vector<IDXMIPS>& ids, const integer_variant& value,
                     const integer_variant& mask, std::vector<integer_variant>* old_values,
                     bool restore, const std::string& operation) override;
    // The model is the target: nothing is cached or held back.
    void invalidate_all() override {}
    void invalidate(IDXMIPS) override {}
    void flush() override {}

private:
    void check_fault(const std::string& kind);
    integer_variant sized(std::uint64_t value) const;
    void store(IDXMIPS id, std::uint64_t value);

    drseg_profile profile_;
    std::map<IDXMIPS, std::uint64_t> registers_;
    std::vector<transaction> log_;
    std::map<std::string, int> faults_;
    int shortReads_ = 0;
    std::function<integer_variant(IDXMIPS, std::uint64_t)> answer_;
};

} // namespace xq_testing
