#pragma once

// The base of the memory models of Korva cores on JTAG hardware. Every host memory access of a
// core enters here and goes, as a memory request, through the derived model's memory map, whose
// regions the derived model binds to the accessors below: plain memory through the target comms,
// invalid regions, core memory units through the MCM port, the threads' TXENABLE registers and
// the special debug window (the debug-port registers at 0x87FFFF10 + 4 r and the Vantle
// code/data mask at 0x87FFFF60). It also answers the register context's one-word accesses of
// memory-mapped registers. Accessor failures raise category 2 code 1 with the failing step's text;
// the host sees them as the failure of its memory command. Main thread only.

#include "cores/framework/memory/accessor.h"
#include "cores/korva/register_memory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class target_comms_korva;

namespace memory {
class map;
} // namespace memory

namespace korva {

class execution_korva;
class korva_debug_port;
class mcm;
struct memory_description;

namespace memory_text {
extern const char* const set_thread_failed;
extern const char* const claim_failed;
extern const char* const release_failed;
extern const char* const mcm_read_failed;
extern const char* const unit_write_failed;
extern const char* const comms_failed;
extern const char* const not_long_aligned;
} // namespace memory_text

namespace special_debug {
constexpr std::uint32_t first_register = 0x87FFFF10u;
constexpr std::uint32_t end_of_registers = 0x87FFFF50u;
constexpr std::uint32_t vantle_mask = 0x87FFFF60u;
} // namespace special_debug

// What reads answer where there is nothing to read.
namespace dead_pattern {
constexpr std::uint32_t word = 0xDEADDEADu;
constexpr std::uint32_t half = 0xDEADu;
constexpr std::uint32_t byte = 0xDEu;
} // namespace dead_pattern

class memory_korva : public register_memory {
public:
    memory_korva(const memory_description& description, mcm& mcm_port, korva_debug_port& port,
                 target_comms_korva& comms, int log_soc, int log_core);
    ~memory_korva() override;
    memory_korva(const memory_korva&) = delete;
    memory_korva& operator=(const memory_korva&) = delete;

    // The run control that TXENABLE writes go to; set by the core once it exists (the execution
    // model is built on the register context, which reads through this model).
    void set_execution(execution_korva* execution) noexcept { execution_ = execution; }

    // count elements of element_size (1, 2 or 4) bytes at address, of memory type mode. Elements
    // that would lie past the top of the address space are not read and receive the dead pattern
    // of their size. Failures are thrown.
    virtual bool read(std::uint16_t thread, std::uint8_t mode, std::uint32_t element_size,
                      std::uint32_t count, std::uint32_t address, void* buffer);
    // Elements past the top of the address space are dropped.
    virtual bool write(std::uint16_t thread, std::uint8_t mode, std::uint32_t element_size,
                       std::uint32_t count, std::uint32_t address, const void* buffer);
    // One word through the map; an address in the last four bytes of the space is ignored
    // (write) or answers 0xDEADDEAD (read). Both answer true; failures are thrown.
    bool write_word(std::uint16_t thread, std::uint32_t address, std::uint32_t value) override;
    bool read_word(std::uint16_t thread, std::uint32_t address, std::uint32_t& out) override;
    // The word at address and its length as a Ruv request: 4 when its top byte is 0xAF (a
    // SWITCH word), otherwise 0. False, logged, when the word cannot be read.
    virtual bool read_instruction(std::uint32_t address, std::uint32_t& word, std::uint32_t& length,
                                  std::uint16_t thread);

    virtual bool pre_resume_flush(std::uint16_t thread) = 0;
    virtual void set_force_flush(bool a, bool b) = 0;
    virtual void clear_flush_state() = 0;
    virtual bool has_model_extensions() = 0;
    virtual bool discover_caches(std::uint16_t thread) = 0;
    virtual bool stash_core_mem_size() = 0;
    virtual void reset_after_offline() = 0;
    virtual bool enable_vantle_if_set(std::uint16_t thread) = 0;
    virtual void reset_vantle_state() = 0;
    virtual void set_vantle_translations(bool on) = 0;
    virtual void set_vantle_mask(std::uint32_t mask) = 0;
    virtual std::uint32_t vantle_mask() = 0;

    memory::map& map_accessor() { return map(); }

    // Region accessors (requests of 32-bit words).
    virtual void read_comms(memory::request& r);
    virtual void write_comms(const memory::request& r);
    virtual void read_invalid(memory::request& r);
    virtual void write_ignored(const memory::request& r);
    virtual void read_core_unit(memory::request& r, std::uint32_t unit);
    virtual void write_core_unit(const memory::request& r, std::uint32_t unit);
    virtual void read_mcm(memory::request& r, std::uint32_t unit);
    virtual void write_mcm(const memory::request& r, std::uint32_t unit);
    virtual void read_thread_selected(memory::request& r);
    virtual void write_thread_selected(const memory::request& r);
    virtual void write_thread_enable(const memory::request& r);
    virtual void read_special_debug(memory::request& r);
    virtual void write_special_debug(const memory::request& r);

    virtual memory::map& map() = 0;

    // The position of an address inside core memory unit 4 to 7 (folded by the thread's CT.14
    // granule, offset and size fields and CT.15 wrap); other units just lose the low two bits.
    std::uint32_t fold_unit_address(std::uint32_t unit, std::uint32_t address,
                                    std::uint16_t thread);

protected:
    // A region of memory type 0 over [start, end) (end 0: to the top of the space) whose reads
    // and writes go to the given accessors of this model.
    using read_member = void (memory_korva::*)(memory::request&);
    using write_member = void (memory_korva::*)(const memory::request&);
    using unit_read_member = void (memory_korva::*)(memory::request&, std::uint32_t);
    using unit_write_member = void (memory_korva::*)(const memory::request&, std::uint32_t);
    memory::descriptor region(std::uint32_t start, std::uint32_t end, read_member read,
                              write_member write, const std::string& name);
    memory::descriptor function_region(std::uint32_t start, std::uint32_t end,
                                       std::function<void(memory::request&)> read,
                                       std::function<void(const memory::request&)> write,
                                       const std::string& name);
    memory::descriptor unit_region(std::uint32_t start, std::uint32_t end, unit_read_member read,
                                   unit_write_member write, std::uint32_t unit,
                                   const std::string& name);

    void select_thread(std::uint16_t thread);
    void mcm_transfer(const memory::request& r, std::uint32_t unit, std::uint32_t address,
                      bool read, const char* failure, std::uint32_t failure_value);

    const memory_description& description_;
    mcm& mcm_;
    korva_debug_port& port_;
    target_comms_korva& comms_;
    execution_korva* execution_ = nullptr;
    int log_soc_;
    int log_core_;
};

} // namespace korva
