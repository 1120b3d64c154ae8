#pragma once

// The MIPS core model for 64-bit MIPS release 6 cores, reached through EJTAG (on a TAP) or
// through a debug unit (DBU, on a TAP or over APB behind a MIPS Debug Hub). It shares the MIPS32
// model's operations and differs where these cores do: no MT thread contexts (a DBU core has
// virtual processors instead), 64-bit addresses, a halted thread kept halted by the core's local
// throttle, teams through the GIC or the EJTAG break groups, and the reset through the cluster
// power controller.
//
// The per-thread tables hold four threads. A DBU core may report more VPs than that: such a
// thread is refused with category 2, code 3, as is a team member beyond them.

#include "cores/mips/model/mips32_core.h"

#include <array>
#include <cstdint>
#include <vector>

class execution_mips64r6;
class memory_mips64r6;

class mips64r6_core : public mips32_core {
public:
    // Mapped and guest memory are reached through the core's MMU (translation_mips64r6).
    explicit mips64r6_core(const mips_core_setup& setup);
    ~mips64r6_core() override;

    std::uint32_t register_abi() override { return 9; }
    std::uint32_t thread_count() override;
    std::uint32_t tap_count() override { return 1; }
    std::uint32_t resume(const std::vector<thread_selector>& targets, bool step,
                         bool prepare_only) override;
    // Teams: a running thread is halted for the change over EJTAG only.
    void create_team(std::uint32_t thread, const std::vector<thread_selector>& members,
                     std::int32_t mode) override;
    void delete_team(std::uint32_t thread, std::int32_t mode, std::uint32_t core_number) override;

    // No MT thread contexts: each of these refuses with code 9.
    std::uint32_t get_tc_list(std::uint32_t thread, reply_area buffer) override;
    tc_status_result get_tc_status(std::uint32_t thread) override;
    void bind_tc(std::uint32_t thread, std::uint32_t thread_context, std::uint32_t mode) override;

    // No flash devices on these cores: the memory model lists none, finds none by name and
    // refuses to configure one or to run a command on one.

    void reset_state() override;
    void reset_per_thread_state(std::uint32_t thread) override;
    void set_last_halted_tc(std::int32_t, std::uint32_t) override {}
    // False for the cores with a local throttle (processor IDs 0xA9 and 0xB0): a halted thread
    // is then kept halted while its siblings run instead of being halted again.
    bool uses_generic_halt() override;
    void on_registers_written(std::uint32_t, const std::vector<std::uint32_t>&) override {}
    std::array<std::uint32_t, 5> memory_access_options(std::uint32_t value) override {
        return {value, 0, 0, 0, 2};
    }
    bool registers_need_halt(const std::vector<std::uint32_t>& registers) override;
    void read_thread_state(core_state& record, std::uint32_t thread, std::uint32_t spare,
                           std::int32_t tc) override;
    // Debug enabling refuses (false) a core whose implementation register says 32-bit.
    bool enable_debug_support(bool halt) override;
    bool cache_mips_info(bool halt) override;
    void reset_target(std::uint32_t thread, std::uint32_t type) override;

    // The SoC row is reached through a debug unit (access kinds 8, 14 and 16).
    bool dbu_access() const;
    execution_mips64r6& execution64() noexcept { return *execution64_; }
    memory_mips64r6& memory64() noexcept { return *memory64_; }

protected:
    bool wide_addresses() const override { return true; }
    // The thread is frozen again after every access that halted it, and after a failed halt.
    void refreeze_after_access(std::uint32_t thread) override;

private:
    // A register the core may lack: a failed read is logged and taken as 0.
    std::uint32_t read_optional(std::uint32_t thread, std::uint32_t index, const char* source);
    // Refuses a team member beyond the per-thread tables.
    static void check_members(const std::vector<thread_selector>& members);

    execution_mips64r6* execution64_ = nullptr;
    memory_mips64r6* memory64_ = nullptr;
};
