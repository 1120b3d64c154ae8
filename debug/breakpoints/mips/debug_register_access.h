#pragma once

// Access to the debug registers of one MIPS core by register id (a row of the MIPS register
// table: ejtag_ibs, ejtag_dbc0 and the like), as the breakpoint accessors and the hardware
// triggers use it. The probe maps an id to its register in the debug register segment.
//
// Two forms share one interface: drseg_by_register sends every request straight to the comms of
// one MIPS thread; drseg_register_cache sits in front of another accessor, answers reads from the
// values it knows and holds writes back until flush, so that a breakpoint update costs one probe
// transaction however many registers it touches. Each MIPS thread makes one of each when it is
// built (make_thread_register_accessor) and keeps the cache.
//
// No locks: an accessor serves one thread object under the facade lock.

#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CThreadMIPS;

// A register id of the MIPS register table.
using IDXMIPS = std::uint32_t;

namespace drseg {

class register_accessor {
public:
    // One-element read_registers and write_registers calls through the interface: a form that
    // overrides the list operations gets these for free. A read answered without a value gives
    // an empty integer_variant.
    virtual integer_variant read_register(IDXMIPS id);
    // One value per id, in the order of the ids.
    virtual std::vector<integer_variant> read_registers(const std::vector<IDXMIPS>& ids) = 0;
    virtual void write_register(IDXMIPS id, const integer_variant& value);
    // Ids and values pair up by position; the shorter list decides how many pairs there are.
    virtual void write_registers(const std::vector<IDXMIPS>& ids,
                                 const std::vector<integer_variant>& values) = 0;
    // Read-modify-writes every listed register with the same value and mask: new = (old AND NOT
    // mask) OR (f AND mask), f being the value for "=", old + value for "+", old XOR value for
    // "^" and old - value for "-", truncated to the register's width. Answers the values read
    // back after the write; old_values (when not null) receives the values from before it; with
    // restore the registers get their old values again afterwards.
    virtual std::vector<integer_variant>
    modify_registers(const std::vector<IDXMIPS>& ids, const integer_variant& value,
                     const integer_variant& mask, std::vector<integer_variant>* old_values,
                     bool restore, const std::string& operation) = 0;
    // Forget every known value, or the value of one register.
    virtual void invalidate_all() = 0;
    virtual void invalidate(IDXMIPS id) = 0;
    // Send every held-back write.
    virtual void flush() = 0;
    virtual ~register_accessor();
};

// An operation text as the comms' read-modify-write takes it: "=" 0, "+" 1, "^" 2; "-" becomes
// "+" of the two's complement of the value; any other text is code 3 with the value unchanged.
struct modify_operation {
    std::uint8_t code = 0;
    std::uint64_t value = 0;
};
modify_operation register_modify_operation(const std::string& operation, std::uint64_t value);

// The value a read-modify-write leaves in a register that held old (the register's width is
// old's width, 8 bytes when old is empty): (old AND NOT mask) OR (f AND mask) in 128-bit
// arithmetic, truncated to the width as an unsigned value. Code 3 leaves old as it was.
integer_variant modified_register_value(const integer_variant& old, const modify_operation& op,
                                        const integer_variant& mask);

// A read-modify-write done with an accessor's other operations, for an accessor that has none of
// its own: read (the old values, also handed to the caller when asked), combine, write, flush,
// forget the ids, read again for the result and, with restore, write and flush the old values.
std::vector<integer_variant> emulated_modify_registers(register_accessor& registers,
                                                       const std::vector<IDXMIPS>& ids,
                                                       const integer_variant& value,
                                                       const integer_variant& mask,
                                                       std::vector<integer_variant>* old_values,
                                                       bool restore, const std::string& operation);

// Every request straight to the comms of one MIPS thread, under the thread's STPID. Comms errors
// pass out unchanged; a read answered with another number of values than asked for is refused
// with std::runtime_error before anything uses it. invalidate_all, invalidate and flush do
// nothing.
class drseg_by_register : public register_accessor {
public:
    // The thread owns the accessor (through its cache) and outlives it.
    explicit drseg_by_register(CThreadMIPS& thread) : thread_(thread) {}

    std::vector<integer_variant> read_registers(const std::vector<IDXMIPS>& ids) override;
    void write_registers(const std::vector<IDXMIPS>& ids,
                         const std::vector<integer_variant>& values) override;
    std::vector<integer_variant>
    modify_registers(const std::vector<IDXMIPS>& ids, const integer_variant& value,
                     const integer_variant& mask, std::vector<integer_variant>* old_values,
                     bool restore, const std::string& operation) override;
    void invalidate_all() override {}
    void invalidate(IDXMIPS) override {}
    void flush() override {}

private:
    CThreadMIPS& thread_;
};

// A value cache and a write-back buffer in front of another accessor.
// - Reads answer known values; the ids not known are read in one batch, in request order.
// - Writes only record: a value equal to the known one (same kind, width and value) is dropped,
//   every other goes to the pending writes (a later write of an id replaces an earlier one) and
//   becomes the known value. Nothing reaches the target before flush.
// - flush sends every pending write in one write_registers, ids ascending. When that write fails
//   the target may hold none of them: the pending writes are dropped and so are the known values
//   of their ids, so the next read asks the target and an equal rewrite is sent again.
// - modify_registers goes to the accessor behind. Without restore it first sends the pending
//   writes of its ids (so that a later flush cannot overwrite what it did) and afterwards knows
//   the values read back; with restore the known values stay as they were. A failure leaves the
//   known values unchanged.
// - invalidate_all and invalidate forget known values; pending writes stay pending.
// The destructor discards both without flushing.
class drseg_register_cache : public register_accessor {
public:
    explicit drseg_register_cache(std::shared_ptr<register_accessor> underlying);

    std::vector<integer_variant> read_registers(const std::vector<IDXMIPS>& ids) override;
    void write_registers(const std::vector<IDXMIPS>& ids,
                         const std::vector<integer_variant>& values) override;
    std::vector<integer_variant>
    modify_registers(const std::vector<IDXMIPS>& ids, const integer_variant& value,
                     const integer_variant& mask, std::vector<integer_variant>* old_values,
                     bool restore, const std::string& operation) override;
    void invalidate_all() override;
    void invalidate(IDXMIPS id) override;
    void flush() override;

    // What the cache holds: the last value known of each register, and the writes not sent yet
    // (each also a known value).
    const std::map<IDXMIPS, integer_variant>& cached() const { return cache_; }
    const std::map<IDXMIPS, integer_variant>& pending() const { return pending_; }
    register_accessor& underlying() const { return *underlying_; }

private:
    // Sends the pending writes of these ids in one write, ascending, and drops them from pending.
    void send_pending(const std::vector<IDXMIPS>& ids);
    void send(std::map<IDXMIPS, integer_variant> writes);

    std::shared_ptr<register_accessor> underlying_;
    std::map<IDXMIPS, integer_variant> cache_;
    std::map<IDXMIPS, integer_variant> pending_;
};

// A new cache with nothing known or pending over an accessor.
std::shared_ptr<register_accessor>
make_cached_register_accessor(std::shared_ptr<register_accessor> underlying);

// The accessor of a MIPS thread: a cache over a drseg_by_register of the thread. The thread
// makes it once, when it is built.
std::shared_ptr<register_accessor> make_thread_register_accessor(CThreadMIPS& thread);

} // namespace drseg
