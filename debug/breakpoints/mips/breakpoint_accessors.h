#pragma once

// The hardware breakpoints of one kind (instruction or data) of a MIPS core, as the trigger model
// reaches them: which registers a breakpoint has, how many breakpoints there are, which complex
// break and trigger features the core has, which pairings the hardware offers (found by probing
// which register bits are writable), and writing, reading and hit-testing one breakpoint. It
// works by register id through the thread's register accessor and reads the core's capabilities
// from its configuration.
//
// Register ids of breakpoint n are those of breakpoint 0 plus n (n from 0 to 14):
//   register         instruction kind          data kind
//   status           722 ejtag_ibs             813 ejtag_dbs
//   address          723 ejtag_iba0            814 ejtag_dba0
//   address mask     738 ejtag_ibm0            829 ejtag_dbm0
//   ASID             753 ejtag_ibasid0         844 ejtag_dbasid0
//   control          768 ejtag_ibc0            859 ejtag_dbc0
//   value            none                      874 ejtag_dbv0
//   complex control  783 ejtag_ibcc0           889 ejtag_dbcc0
//   pass counter     798 ejtag_ibpc0           904 ejtag_dbpc0
//   DBCS             none                      7671 ejtag_dbcs0 (64-bit core with MSA)
//   DBVS             none                      7656 ejtag_dbvs0 (64-bit core with MSA)
//   preconditions    928 + 4n + k              988 + 4n + k (k 0 to 3: A to D)
// Id 0 stands for a register the kind lacks.
//
// Errors of the register accessor pass out unchanged. An index outside the kind's breakpoints is
// refused with std::out_of_range by the operations that address its registers, so that no id
// leaves its row; the queries answer nothing for it (0, false, an empty list).
//
// No locks: used under the facade lock, like the register accessor.

#include "debug/breakpoints/mips/debug_register_access.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace targets {
namespace mips {
class config;
}
} // namespace targets

namespace drseg {

// Register ids of the table above.
namespace bp_register {
constexpr IDXMIPS ejtag_ibs = 722;
constexpr IDXMIPS ejtag_iba0 = 723;
constexpr IDXMIPS ejtag_ibm0 = 738;
constexpr IDXMIPS ejtag_ibasid0 = 753;
constexpr IDXMIPS ejtag_ibc0 = 768;
constexpr IDXMIPS ejtag_ibcc0 = 783;
constexpr IDXMIPS ejtag_ibpc0 = 798;
constexpr IDXMIPS ejtag_dbs = 813;
constexpr IDXMIPS ejtag_dba0 = 814;
constexpr IDXMIPS ejtag_dbm0 = 829;
constexpr IDXMIPS ejtag_dbasid0 = 844;
constexpr IDXMIPS ejtag_dbc0 = 859;
constexpr IDXMIPS ejtag_dbv0 = 874;
constexpr IDXMIPS ejtag_dbcc0 = 889;
constexpr IDXMIPS ejtag_dbpc0 = 904;
constexpr IDXMIPS ejtag_prcndai0 = 928;
constexpr IDXMIPS ejtag_prcndad0 = 988;
constexpr IDXMIPS ejtag_dbvs0 = 7656;
constexpr IDXMIPS ejtag_dbcs0 = 7671;
// The most breakpoints of one kind; four precondition registers per breakpoint.
constexpr std::int32_t max_breakpoints = 15;
constexpr std::int32_t preconditions_per_breakpoint = 4;
} // namespace bp_register

// Kinds of a choice: no breakpoint, an instruction or a data breakpoint, anything else.
constexpr std::int32_t choice_off = 0;
constexpr std::int32_t choice_instruction = 1;
constexpr std::int32_t choice_data = 2;
constexpr std::int32_t choice_other = 3;

// What one breakpoint can be combined with: (kind, index) pairs.
struct cbt_choices {
    using choice = std::pair<std::int32_t, std::int32_t>;
    // Breakpoints that can qualify this one.
    std::vector<choice> qualified;
    // Instruction breakpoints this data breakpoint can be paired with.
    std::vector<choice> tuple;
    // The priming conditions the hardware lists for this breakpoint.
    std::vector<choice> primed;

    bool operator==(const cbt_choices& other) const {
        return qualified == other.qualified && tuple == other.tuple && primed == other.primed;
    }
    bool operator!=(const cbt_choices& other) const { return !(*this == other); }
};

// The text form, for diagnostics: cbt_choices(qualified="d0,d1", tuple="", primed="off,i2"):
// "off" for kind 0 with index 0, "i<n>" for an instruction, "d<n>" for a data breakpoint and
// "?<n>" otherwise.
std::string to_string(const cbt_choices& choices);

// The registers of one breakpoint, as written by write_breakpoint; only the registers the kind
// has are written from it.
struct bp_register_image {
    integer_variant address;
    integer_variant mask;
    integer_variant asid;
    integer_variant control;
    integer_variant dbcs;
    integer_variant dbvs;
    integer_variant complex_control;
    integer_variant pass_counter;
    integer_variant value;
};

class breakpoint_accessor {
public:
    // Writes the registers of breakpoint n in one write_registers (held back by the thread's
    // register cache until flush, unchanged registers not sent at all).
    virtual void write_breakpoint(std::int32_t n, const bp_register_image& image) = 0;
    // Whether breakpoint n's status bit is set; a set bit is cleared in the status register.
    virtual bool test_and_clear_hit(std::int32_t n) = 0;
    // Clears the status bits of every breakpoint (bits 0-14).
    virtual void clear_all_hits() = 0;
    virtual std::uint64_t read_pass_counter(std::int32_t n) = 0;
    virtual std::uint32_t read_control(std::int32_t n) = 0;
    virtual std::uint32_t read_complex_control(std::int32_t n) = 0;
    // The breakpoints of the accessor's kind, and of the other kind.
    virtual std::int32_t count() const = 0;
    virtual std::int32_t other_count() const = 0;
    virtual bool has_complex() const = 0;
    virtual bool has_pass_counters() const = 0;
    virtual bool has_priming() const = 0;
    virtual bool has_tuples() const = 0;
    virtual bool has_qualifiers() const = 0;
    // The largest pass count of breakpoint n (0 without pass counters), probed once.
    virtual std::uint64_t max_pass_count(std::int32_t n) = 0;
    // Whether breakpoint n's ASID register takes a guest id, probed once.
    virtual bool supports_guest(std::int32_t n) = 0;
    // The indices of choices(n)'s tuple and qualified lists; the primed list in the byte form of
    // the precondition registers (index | kind << 4).
    virtual std::vector<std::int32_t> tuple_choices(std::int32_t n) = 0;
    virtual std::vector<std::int32_t> qualified_choices(std::int32_t n) = 0;
    virtual std::vector<std::int32_t> primed_choices(std::int32_t n) = 0;
    // What breakpoint n can be combined with, detected once for all breakpoints of the kind.
    virtual cbt_choices choices(std::int32_t n) = 0;
    // Forgets the status (and breakpoint n's pass counter) so that the next hit test reads the
    // target.
    virtual void forget_status(std::int32_t n) = 0;
    // Flushes the register accessor.
    virtual void flush() = 0;
    virtual ~breakpoint_accessor();
};

// Everything in terms of the register ids of one kind; the two kinds only supply the ids.
class breakpoint_accessor_impl : public breakpoint_accessor {
public:
    void write_breakpoint(std::int32_t n, const bp_register_image& image) override;
    bool test_and_clear_hit(std::int32_t n) override;
    void clear_all_hits() override;
    std::uint64_t read_pass_counter(std::int32_t n) override;
    std::uint32_t read_control(std::int32_t n) override;
    std::uint32_t read_complex_control(std::int32_t n) override;
    std::int32_t count() const override;
    std::int32_t other_count() const override;
    bool has_complex() const override;
    bool has_pass_counters() const override;
    bool has_priming() const override;
    bool has_tuples() const override;
    bool has_qualifiers() const override;
    std::uint64_t max_pass_count(std::int32_t n) override;
    bool supports_guest(std::int32_t n) override;
    std::vector<std::int32_t> tuple_choices(std::int32_t n) override;
    std::vector<std::int32_t> qualified_choices(std::int32_t n) override;
    std::vector<std::int32_t> primed_choices(std::int32_t n) override;
    cbt_choices choices(std::int32_t n) override;
    void forget_status(std::int32_t n) override;
    void flush() override;

    virtual std::int32_t data_breakpoint_count() const;
    // The id of register 0 of each kind of register of the accessor's kind; 0 when absent.
    virtual IDXMIPS status_register() const = 0;
    virtual IDXMIPS address_register() const = 0;
    virtual IDXMIPS mask_register() const = 0;
    virtual IDXMIPS asid_register() const = 0;
    virtual IDXMIPS control_register() const = 0;
    virtual IDXMIPS value_register() const = 0;
    virtual IDXMIPS complex_control_register() const = 0;
    virtual IDXMIPS pass_counter_register() const = 0;
    virtual IDXMIPS precondition_register() const = 0;
    virtual IDXMIPS dbcs_register() const = 0;
    virtual IDXMIPS dbvs_register() const = 0;
    virtual bool has_guest_ids() const;
    // Disables every breakpoint of the kind: one read of the control registers (and, with the
    // complex block, the complex control registers), BE and TE (bits 0 and 2) of each control
    // and bit 9 of each complex control cleared, one write of them all, held back until the
    // next flush. Nothing without breakpoints.
    virtual void initialise();

    // The registers of breakpoint n in write order: address, mask, ASID, control, then value,
    // DBCS and DBVS where the kind has them, then complex control with the complex block and
    // pass counter with pass counters.
    std::vector<IDXMIPS> register_ids(std::int32_t n) const;
    register_accessor& registers() const { return *registers_; }
    const targets::mips::config& configuration() const { return *config_; }

    // One step of the detection of choices, called for each breakpoint in order with its complex
    // control register's value and writable bits.
    class detector {
    public:
        virtual ~detector() = default;
        virtual void operator()(std::int32_t index, std::uint32_t old_value,
                                std::uint32_t writable) = 0;
    };

protected:
    breakpoint_accessor_impl(register_accessor& registers, const targets::mips::config& config);

private:
    bool data_kind() const;
    void check_index(std::int32_t n) const;
    IDXMIPS id_of(IDXMIPS first, std::int32_t n) const;
    // One read-modify-write of the ids with restore and operation "=", the values read back.
    std::vector<std::uint64_t> probe_registers(const std::vector<IDXMIPS>& ids, std::uint64_t value,
                                               std::uint64_t mask);
    void detect_choices();
    // The status register of the kind, read in one read with that of the other kind.
    integer_variant read_status();

    register_accessor* registers_;
    const targets::mips::config* config_;
    std::vector<std::uint64_t> max_pass_counts_;
    std::vector<std::uint64_t> guest_probes_;
    std::vector<cbt_choices> choices_;
};

class code_breakpoint_accessor : public breakpoint_accessor_impl {
public:
    code_breakpoint_accessor(register_accessor& registers, const targets::mips::config& config)
        : breakpoint_accessor_impl(registers, config) {}

    IDXMIPS status_register() const override { return bp_register::ejtag_ibs; }
    IDXMIPS address_register() const override { return bp_register::ejtag_iba0; }
    IDXMIPS mask_register() const override { return bp_register::ejtag_ibm0; }
    IDXMIPS asid_register() const override { return bp_register::ejtag_ibasid0; }
    IDXMIPS control_register() const override { return bp_register::ejtag_ibc0; }
    IDXMIPS value_register() const override { return 0; }
    IDXMIPS complex_control_register() const override { return bp_register::ejtag_ibcc0; }
    IDXMIPS pass_counter_register() const override { return bp_register::ejtag_ibpc0; }
    IDXMIPS precondition_register() const override { return bp_register::ejtag_prcndai0; }
    IDXMIPS dbcs_register() const override { return 0; }
    IDXMIPS dbvs_register() const override { return 0; }
};

class data_breakpoint_accessor : public breakpoint_accessor_impl {
public:
    data_breakpoint_accessor(register_accessor& registers, const targets::mips::config& config)
        : breakpoint_accessor_impl(registers, config) {}

    IDXMIPS status_register() const override { return bp_register::ejtag_dbs; }
    IDXMIPS address_register() const override { return bp_register::ejtag_dba0; }
    IDXMIPS mask_register() const override { return bp_register::ejtag_dbm0; }
    IDXMIPS asid_register() const override { return bp_register::ejtag_dbasid0; }
    IDXMIPS control_register() const override { return bp_register::ejtag_dbc0; }
    IDXMIPS value_register() const override { return bp_register::ejtag_dbv0; }
    IDXMIPS complex_control_register() const override { return bp_register::ejtag_dbcc0; }
    IDXMIPS pass_counter_register() const override { return bp_register::ejtag_dbpc0; }
    IDXMIPS precondition_register() const override { return bp_register::ejtag_prcndad0; }
    // Present on a 64-bit core with MSA.
    IDXMIPS dbcs_register() const override;
    IDXMIPS dbvs_register() const override;
};

// The accessor of each kind over a thread's register accessor and core configuration (both
// outlive it), initialised: its breakpoints are disabled at the next flush.
std::shared_ptr<breakpoint_accessor_impl>
make_code_breakpoint_accessor(register_accessor& registers, const targets::mips::config& config);
std::shared_ptr<breakpoint_accessor_impl>
make_data_breakpoint_accessor(register_accessor& registers, const targets::mips::config& config);

} // namespace drseg
