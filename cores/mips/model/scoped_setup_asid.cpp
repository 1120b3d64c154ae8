/*
 * Chooses the ASID or MMID for one access and keeps it in the target's register while the object
 * lives. The constructor either leaves asid alone for a memory type that needs none, hands back
 * the register's current value through it, or saves the register and writes the host's value. Only
 * the last way sets restore_, without which the destructor writes nothing.
 */
#include "cores/mips/model/scoped_setup_asid.h"

#include "foundation/log/server_log.h"

namespace {

constexpr std::uint32_t config4_ae = 1u << 28;
constexpr std::uint32_t config5_mi = 1u << 17;
constexpr std::uint32_t no_asid = 0xFFFFFFFFu;

bool needs_asid(std::uint8_t type) {
    return type == mips_memory::space::virtual_memory || type == mips_memory::space::eva_user ||
           type == mips_memory::space::eva_kernel || type == mips_memory::space::guest_virtual ||
           type == mips_memory::space::guest_eva_kernel;
}

} // namespace

scoped_setup_asid::scoped_setup_asid(std::uint32_t thread, std::uint8_t memory_type,
                                     std::uint32_t& asid, mips_memory::core_view& core)
    : thread_(thread), core_(core) {
    namespace reg = mips_memory::reg;
    if (!needs_asid(memory_type)) {
        return;
    }
    const bool guest = memory_type == mips_memory::space::guest_virtual ||
                       memory_type == mips_memory::space::guest_eva_kernel;
    // The current value is taken when the host gave none, or when "use current asid" overrides
    // the one it gave.
    const bool take_current = asid == no_asid || (core.settings().mips.use_current_asid &&
                                                  static_cast<std::int32_t>(asid) >= 0);
    // Guest accesses go through guest EntryHi even when Config5 has MI set.
    const bool mmid_mode = !guest && (core.config(5) & config5_mi) != 0;
    if (mmid_mode) {
        register_ = reg::mmid;
        saved_ = core.read_register64(thread, register_);
        if (take_current) {
            asid = static_cast<std::uint32_t>(saved_);
            return;
        }
        core.write_register64(thread, register_, asid);
        restore_ = true;
        return;
    }
    const std::uint32_t config4 =
        guest ? core.read_register(thread, reg::guest_config4) : core.config(4);
    // A host value of 0x1FF stays 0x1FF under the 10-bit mask but becomes 0xFF under the 8-bit
    // one.
    const std::uint32_t mask = (config4 & config4_ae) != 0 ? 0x3FFu : 0xFFu;
    register_ = guest ? reg::guest_entry_hi : reg::entry_hi;
    // The whole register, on 64-bit cores with its region and upper VPN2 bits.
    saved_ = core.read_register64(thread, register_);
    // The mask strips the VPN2 bits: 0x80012045 gives 0x45.
    if (take_current) {
        asid = static_cast<std::uint32_t>(saved_) & mask;
        return;
    }
    // asid is a reference, so the caller's request carries the masked value too.
    asid &= mask;
    // VPN2 becomes 0 over the whole register width.
    core.write_register64(thread, register_, asid);
    restore_ = true;
}

scoped_setup_asid::~scoped_setup_asid() {
    if (!restore_) {
        return;
    }
    // An exception leaving a destructor would terminate the program.
    try {
        core_.write_register64(thread_, register_, saved_);
    } catch (...) {
        log_message(255, 255, server_log_level::exception, "~scoped_setup_asid",
                    "Exception in restoring entry-hi or mmid, target state may be corrupted. \n");
    }
}
