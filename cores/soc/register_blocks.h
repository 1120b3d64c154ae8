#pragma once

// Cores that are blocks of memory-mapped registers rather than processors. They are
// placeholders in everything but memory: they report the target as available (state 0) while
// it is powered and 18 when it is not.
//
//   zel_register_block    a register block of a Korva-style SoC (descriptor kind 255).
//   mips_register_block   a device on the APB bus behind a MIPS Debug Hub, reached through its
//                         own APB accessor. It serves 32-bit words of memory type 0 at byte
//                         offsets within the device's window; anything else fails with code 3.

#include "cores/access/mdh_apb_accessor.h"
#include "cores/framework/dummy_core.h"

#include <cstdint>
#include <memory>
#include <utility>

// The Korva transport is only named here, so that users of the blocks do not take in the whole
// target comms interface.
class target_comms_korva;

// What both kinds of block share: the placeholder's construction, the powered state, and
// memory calls that come down to the block's own transfer of element_count elements of
// element_size bytes at address (the thread, guest, operation count and ASID mean nothing to a
// block of registers).
class register_block : public dummy_core {
public:
    using dummy_core::dummy_core;

    // 0 while the target is powered, 18 when not.
    core_state get_state(std::uint32_t thread, std::int32_t tc_id, bool full) override;
    bool read_memory(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t operation_count,
                     std::uint32_t memory_type, std::uint32_t asid, std::uint32_t element_count,
                     std::uint32_t element_size, std::uint64_t address, reply_area buffer) override;
    bool write_memory(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t operation_count,
                      std::uint32_t memory_type, std::uint32_t asid, std::uint32_t element_count,
                      std::uint32_t element_size, std::uint64_t address,
                      request_bytes data) override;

protected:
    virtual bool read_block(std::uint32_t memory_type, std::uint32_t element_count,
                            std::uint32_t element_size, std::uint64_t address,
                            reply_area buffer) = 0;
    virtual bool write_block(std::uint32_t memory_type, std::uint32_t element_count,
                             std::uint32_t element_size, std::uint64_t address,
                             request_bytes data) = 0;
};

class zel_register_block : public register_block {
public:
    // The same arguments as a placeholder; the reason is placeholder_kind::register_block.
    using register_block::register_block;
    ~zel_register_block() override;

    // The block's transport; null when the chain table gave none (the block then serves no
    // memory).
    const std::shared_ptr<target_comms_korva>& comms() const noexcept { return comms_; }
    void set_comms(std::shared_ptr<target_comms_korva> comms) { comms_ = std::move(comms); }

protected:
    // One request through the comms over the element_count x element_size bytes at the low 32
    // bits of the address (a range passing 4 GiB ends at 0, the top of the space); reads take
    // the slow path, writes are marked as code. An access that starts inside a word moves the
    // whole words that hold it (a write reads them first and writes nothing when that fails).
    // A buffer too small for the elements fails with code 3 before anything is accessed; a
    // block without comms answers false.
    bool read_block(std::uint32_t memory_type, std::uint32_t element_count,
                    std::uint32_t element_size, std::uint64_t address, reply_area buffer) override;
    bool write_block(std::uint32_t memory_type, std::uint32_t element_count,
                     std::uint32_t element_size, std::uint64_t address,
                     request_bytes data) override;

private:
    std::shared_ptr<target_comms_korva> comms_;
};

// After the placeholder part, the block gets a target_comms_korva for its core of the table,
// sets that comms' poll bits to 7 and, when the core's descriptor names a debug master, marks
// the comms for direct access. A table without the core leaves the block without comms, and a
// TAP that cannot take poll bits keeps the comms without them; both are logged.
std::shared_ptr<zel_register_block>
make_zel_register_block(std::shared_ptr<tap> jtag, std::uint32_t soc_index,
                        std::uint32_t core_index, probe_identity* services,
                        const soc_identity_record& identity, const tdd::chain_table* table,
                        settings_manager* settings, std::uint32_t reason,
                        core_creation_context context, std::uint32_t tap_number);

namespace register_block_text {
// Code 3: a memory access of another type or element size than 32-bit words of type 0.
extern const char* const word_accesses_only;
} // namespace register_block_text

class mips_register_block : public register_block {
public:
    // The block owns the accessor; destroying the block destroys it, which releases its
    // registration with the TAP. reason is placeholder_kind::apb_register_block.
    mips_register_block(std::unique_ptr<apb_utils::apb_accessor> accessor,
                        std::shared_ptr<tap> jtag, std::uint32_t soc_index,
                        std::uint32_t core_index, probe_identity* services,
                        const soc_identity_record& identity, const tdd::chain_table* table,
                        settings_manager* settings, std::uint32_t reason,
                        core_creation_context context);
    ~mips_register_block() override;

    apb_utils::apb_accessor& accessor() const noexcept { return *accessor_; }

protected:
    // element_count words at the byte offset address, in host order in the buffer. Memory type
    // 0 and element size 4 only (code 3 otherwise); a buffer too small for the words fails with
    // code 3 before anything is accessed.
    bool read_block(std::uint32_t memory_type, std::uint32_t element_count,
                    std::uint32_t element_size, std::uint64_t address, reply_area buffer) override;
    bool write_block(std::uint32_t memory_type, std::uint32_t element_count,
                     std::uint32_t element_size, std::uint64_t address,
                     request_bytes data) override;

private:
    std::unique_ptr<apb_utils::apb_accessor> accessor_;
};

// A register block for the device at apb_slot on the APB bus of the MIPS Debug Hub at chain
// position hub_position, with an mdh_apb_accessor that reads its settings from the probe's
// record (none when settings is null).
std::shared_ptr<mips_register_block>
make_mips_register_block(std::uint32_t apb_slot, std::shared_ptr<tap> jtag, std::uint32_t soc_index,
                         std::uint32_t core_index, probe_identity* services,
                         const soc_identity_record& identity, const tdd::chain_table* table,
                         settings_manager* settings, std::uint32_t reason,
                         core_creation_context context, std::uint32_t hub_position);
