#pragma once

// The comparators of one kind (data or instruction) of a MIPS core's EJTAG hardware breakpoint
// unit, as a hardware-breakpoint register set and its triggers reach them: one accessor is shared
// by the set and every trigger of it. The accessor reads and writes the comparators' registers
// through the thread's debug-register access; what it knows of the unit (how many comparators,
// whether each has a second control register, whether triggers can be primed) it takes from the
// core description once, when it is made.

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace mips_thread {
class drseg_register_accessor;
}
namespace targets {
namespace mips {
class config;
}
} // namespace targets

namespace drseg {

class breakpoint_accessor {
public:
    virtual ~breakpoint_accessor() = default;

    // Disables every comparator: clears BE and TE (bits 0 and 2) of each control register and,
    // where the comparators have a second control register, its bit 9, in one read and one
    // write of all of them. Nothing is read or written without comparators. Register access
    // failures pass out.
    virtual void reset() = 0;
    // The number of comparators of the accessor's kind; 0 when there are none.
    virtual std::int32_t comparator_count() const = 0;
    // Whether the core's complex break unit can prime triggers (DCR.CBT with CBTC.PrCnd); reads
    // no register.
    virtual bool primed_supported() const = 0;
    // Whether every comparator has a second control register beside its control register.
    virtual bool has_second_control() const = 0;
    // The control register of comparator index, and its second control register, as the core
    // holds them now. Register access failures pass out.
    virtual std::uint64_t read_control(std::int32_t index) = 0;
    virtual std::uint64_t read_second_control(std::int32_t index) = 0;
};

// The accessor of one comparator bank: its control registers are numbered from a first number
// on, one per comparator, and so are the second control registers where the bank has them.
class breakpoint_accessor_impl : public breakpoint_accessor {
public:
    struct bank {
        std::int32_t count = 0;
        std::uint32_t firstControl = 0;
        // 0 when the comparators have no second control register.
        std::uint32_t firstSecondControl = 0;
    };

    void reset() override;
    std::int32_t comparator_count() const override { return count_; }
    bool primed_supported() const override { return primed_; }
    bool has_second_control() const override { return secondControl_; }
    std::uint64_t read_control(std::int32_t index) override;
    std::uint64_t read_second_control(std::int32_t index) override;

protected:
    breakpoint_accessor_impl(mips_thread::drseg_register_accessor& registers,
                             const targets::mips::config& config, const bank& layout);

private:
    // The register number of comparator index in a run that starts at first; throws
    // std::out_of_range for an index the bank does not have.
    std::uint32_t Number(std::uint32_t first, std::int32_t index) const;

    mips_thread::drseg_register_accessor& registers_;
    std::int32_t count_;
    std::uint32_t firstControl_;
    std::uint32_t firstSecondControl_;
    bool secondControl_;
    bool primed_;
};

// The data breakpoint comparators (DBCn, and DBCSn on a 64-bit core, whose comparators have
// eight byte lanes).
class data_breakpoint_accessor : public breakpoint_accessor_impl {
public:
    data_breakpoint_accessor(mips_thread::drseg_register_accessor& registers,
                             const targets::mips::config& config);
};

} // namespace drseg
