// The instruction scratchpad (ISPRAM), the coherence manager's global configuration registers
// and the BEV overlay of the MIPS32 memory model.

#include "cores/mips/model/memory_mips.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"

#include <cstring>
#include <exception>

namespace reg = mips_memory::reg;

namespace {

constexpr std::uint32_t config_isp = 1u << 24;
constexpr std::uint32_t config3_sc = 1u << 25;
constexpr std::uint32_t config5_k = 1u << 30;
constexpr std::uint32_t errctl_spr = 1u << 28;
constexpr std::uint32_t errctl_wst = 1u << 29;
constexpr std::uint32_t index_load_tag = 4;
constexpr std::uint32_t index_store_data = 12;
constexpr std::uint32_t extended_base_valid = 1u << 30;
constexpr std::uint32_t gcr_base_offset = 8;
constexpr std::uint32_t core_local_block = 0x2000;
constexpr std::uint32_t reset_base = 0x20;
constexpr std::uint32_t reset_ext_base = 0x30;

using mips_memory::text::gcr_map_failed;
using mips_memory::text::gcr_write_failed;

// PRId processor IDs whose scratchpad tags count in 1 KB units.
bool one_kb_tag_format(std::uint32_t prid) {
    const std::uint32_t id = (prid >> 8) & 0xFFu;
    return id == 128 || (id >= 131 && id <= 135) || (id >= 144 && id <= 146) ||
           (id >= 155 && id <= 158) || id == 166 || id == 167;
}

// Saves ErrCtl and the cache tag and data registers, sets ErrCtl.SPR so that cache operations
// reach the scratchpad, and writes everything back when the scope ends.
class scratchpad_scope {
public:
    scratchpad_scope(mips_memory::core_view& core, std::uint32_t thread)
        : core_(core), thread_(thread) {
        error_ctl_ = core.read_register(thread, reg::error_ctl);
        core.write_register(thread, reg::error_ctl, (error_ctl_ | errctl_spr) & ~errctl_wst);
        saved_error_ctl_ = true;
        tag_lo_ = core.read_register(thread, reg::itag_lo);
        data_lo_ = core.read_register(thread, reg::idata_lo);
        data_hi_ = core.read_register(thread, reg::idata_hi);
        saved_tags_ = true;
    }
    ~scratchpad_scope() noexcept(false) {
        const bool unwinding = std::uncaught_exceptions() > uncaught_;
        try {
            if (saved_tags_) {
                core_.write_register(thread_, reg::itag_lo, tag_lo_);
                core_.write_register(thread_, reg::idata_lo, data_lo_);
                core_.write_register(thread_, reg::idata_hi, data_hi_);
            }
            if (saved_error_ctl_) {
                core_.write_register(thread_, reg::error_ctl, error_ctl_);
            }
        } catch (...) {
            if (!unwinding) {
                throw;
            }
        }
    }
    scratchpad_scope(const scratchpad_scope&) = delete;
    scratchpad_scope& operator=(const scratchpad_scope&) = delete;

private:
    mips_memory::core_view& core_;
    std::uint32_t thread_;
    int uncaught_ = std::uncaught_exceptions();
    bool saved_error_ctl_ = false;
    bool saved_tags_ = false;
    std::uint32_t error_ctl_ = 0;
    std::uint32_t tag_lo_ = 0;
    std::uint32_t data_lo_ = 0;
    std::uint32_t data_hi_ = 0;
};

std::uint64_t request_length(const zel::address_range& range) {
    const std::uint64_t start = range.start & 0xFFFFFFFFu;
    const std::uint64_t end = range.end & 0xFFFFFFFFu;
    if (end == 0) {
        return (start == 0 && range.flag == 0) ? 0 : (std::uint64_t{1} << 32) - start;
    }
    return end > start ? end - start : 0;
}

} // namespace

void memory_mips32::detect_isprams(std::uint32_t thread) {
    const int soc = core().soc_number();
    const int core_no = core().core_number();
    log_message(soc, core_no, server_log_level::debug, "detect_isprams", "[thread %d]",
                static_cast<int>(thread));
    if ((core().config(0) & config_isp) == 0) {
        log_message(soc, core_no, server_log_level::warning, "detect_isprams",
                    "[thread %d] Core has No ISPRAM support", static_cast<int>(thread));
        ispram_detected_ = false;
        return;
    }
    if (ispram_tag_format_ == -1) {
        const bool one_kb = one_kb_tag_format(core().prid());
        ispram_tag_format_ = one_kb ? 1 : 0;
        const std::uint32_t il = (core().config(1) >> 19) & 7u;
        if (il == 0) {
            ispram_line_size_ = one_kb ? 16 : 8;
        } else if (one_kb) {
            ispram_line_size_ = 2u << il;
        } else {
            // A 4-byte line (IL 1) would shift by -1.
            ispram_line_size_ = il >= 2 ? 2u << (il - 2) : 1u;
        }
    }
    std::uint32_t size = 0;
    std::uint32_t base = 0;
    bool enable = false;
    {
        scratchpad_scope scope(core(), thread);
        comms().cache_op(thread, zel::make_range32(0x80000000u, 4), ispram_line_size_,
                         index_load_tag, 1, 0);
        const std::uint32_t tag0 = core().read_register(thread, reg::itag_lo);
        comms().cache_op(thread, zel::make_range32(0x80000000u + ispram_line_size_, 4),
                         ispram_line_size_, index_load_tag, 1, 0);
        const std::uint32_t tag1 = core().read_register(thread, reg::itag_lo);
        log_message(soc, core_no, server_log_level::info, "detect_isprams",
                    "[thread %d] ISPRAM tag 0: 0x%08x tag 1 0x%08x\n", static_cast<int>(thread),
                    tag0, tag1);
        if (ispram_tag_format_ == 1) {
            size = (tag1 / 1024) << 4;
            base = tag0 & ~0x3FFu;
        } else {
            size = tag1 & ~0xFFFu;
            base = tag0 & ~0xFFFu;
        }
        enable = ((tag0 >> 7) & 1u) != 0;
        log_message(soc, core_no, server_log_level::info, "detect_isprams",
                    "[thread %d] ISPRAM Size: %d, base addr (phsy): 0x%08x, Enable: %d\n",
                    static_cast<int>(thread), static_cast<int>(size), base, enable ? 1 : 0);
        if (static_cast<std::uint64_t>(size) + base > 0x1FFFFFFFu) {
            ispram_detected_ = false;
            log_message(soc, core_no, server_log_level::warning, "detect_isprams",
                        "[thread %d] ISPRAM base addr + size > 512MB, Probe Cannot support this "
                        "!\n",
                        static_cast<int>(thread));
        } else {
            ispram_detected_ = enable;
            if (size != ispram_size_ || base != ispram_base_) {
                rebuild_map_keep_bev_overlay();
                update_ispram_in_map(size, base);
            }
        }
    }
    if (!ispram_detected_) {
        rebuild_map_keep_bev_overlay();
    }
}

void memory_mips32::update_ispram_in_map(std::uint32_t size, std::uint32_t base) {
    auto read = [this](memory::request& r) { read_ispram(r); };
    auto write = [this](const memory::request& r) { write_ispram(r); };
    const std::uint64_t kseg0 = std::uint64_t{base} + 0x80000000u;
    const std::uint64_t kseg1 = std::uint64_t{base} + 0xA0000000u;
    add_region(mips_memory::space::virtual_memory, kseg0, kseg0 + size, "KSEG0 ISPRAM", read,
               write);
    add_region(mips_memory::space::virtual_memory, kseg1, kseg1 + size, "KSEG1 ISPRAM", read,
               write);
    if ((core().config(3) & config3_sc) != 0) {
        if ((core().config(5) & config5_k) != 0) {
            log_message(core().soc_number(), core().core_number(), server_log_level::error,
                        "update_ispram_in_map",
                        "EVA  detected and config5.k0 is set (not classic memory map) SPRAM not "
                        "supported !\n");
        } else {
            add_region(mips_memory::space::eva_kernel, kseg0, kseg0 + size, "KSEG0 ISPRAM", read,
                       write);
            add_region(mips_memory::space::eva_kernel, kseg1, kseg1 + size, "KSEG1 ISPRAM", read,
                       write);
        }
    }
    ispram_size_ = size;
    ispram_base_ = base;
}

void memory_mips32::read_ispram(memory::request& r) {
    log_message(core().soc_number(), core().core_number(), server_log_level::debug, "read_ispram",
                "[thread %d]", static_cast<int>(r.thread));
    if (!ispram_detected_ || !core().settings().mips.use_ispram || ispram_size_ == 0) {
        throw exceptions::mmu_address_not_mapped(mips_memory::text::ispram_not_enabled);
    }
    const bool big_endian = ispram_tag_format_ == 0 && core().is_big_endian();
    scratchpad_scope scope(core(), r.thread);
    const std::uint64_t length = request_length(r.range);
    for (std::uint64_t offset = 0; offset + 4 <= length; offset += 4) {
        const std::uint32_t address = static_cast<std::uint32_t>(r.range.start + offset);
        const std::uint32_t index = (address & (ispram_size_ - 1)) | 0x80000000u;
        comms().cache_op(r.thread, zel::make_range32(index, 4), ispram_line_size_, index_load_tag,
                         1, 0);
        std::uint32_t value = 0;
        if (ispram_tag_format_ == 1) {
            value = core().read_register(r.thread, reg::idata_lo);
        } else {
            const bool low = big_endian ? (address & 4u) != 0 : (address & 4u) == 0;
            value = core().read_register(r.thread, low ? reg::idata_lo : reg::idata_hi);
        }
        std::memcpy(r.buffer + offset, &value, 4);
    }
}

void memory_mips32::write_ispram(const memory::request& r) {
    log_message(core().soc_number(), core().core_number(), server_log_level::debug, "write_ispram",
                "[thread %d]", static_cast<int>(r.thread));
    // A write that cannot reach the scratchpad is refused, not dropped as if it had been made.
    if (!ispram_detected_ || !core().settings().mips.use_ispram || ispram_size_ == 0) {
        throw exceptions::mmu_address_not_mapped(mips_memory::text::ispram_not_enabled);
    }
    const bool big_endian = ispram_tag_format_ == 0 && core().is_big_endian();
    scratchpad_scope scope(core(), r.thread);
    const std::uint64_t length = request_length(r.range);
    for (std::uint64_t offset = 0; offset + 4 <= length; offset += 4) {
        const std::uint32_t address = static_cast<std::uint32_t>(r.range.start + offset);
        const std::uint32_t index = (address & (ispram_size_ - 1)) | 0x80000000u;
        std::uint32_t value = 0;
        std::memcpy(&value, r.buffer + offset, 4);
        if (ispram_tag_format_ == 1) {
            core().write_register(r.thread, reg::idata_lo, value);
        } else {
            comms().cache_op(r.thread, zel::make_range32(index, 4), ispram_line_size_,
                             index_load_tag, 1, 0);
            const bool low = big_endian ? (address & 4u) != 0 : (address & 4u) == 0;
            core().write_register(r.thread, low ? reg::idata_lo : reg::idata_hi, value);
        }
        comms().cache_op(r.thread, zel::make_range32(index, 4), ispram_line_size_, index_store_data,
                         1, 0);
    }
}

namespace {

// The GCR base that CMGCRBase names, once the GCR block itself confirms it; -1 (logged) where
// the register cannot be read, the block cannot be reached or the two disagree.
std::int64_t confirmed_core_gcr_base(memory_mips& memory, mips_memory::core_view& core,
                                     std::uint32_t thread, const char* source, int base_level) {
    const int soc = core.soc_number();
    const int core_no = core.core_number();
    std::uint32_t base = 0;
    try {
        base = core.read_register(thread, reg::cmgcr_base) << 4;
    } catch (const std::exception&) {
        log_message(soc, core_no, server_log_level::error, source, "%s", gcr_map_failed);
        return -1;
    }
    log_message(soc, core_no, base_level, source, "CMGCR Base = 0x%08x\n", base);
    std::uint32_t gcr_base = 0;
    if (!memory.read_phys32(thread, base + gcr_base_offset, gcr_base)) {
        log_message(soc, core_no, server_log_level::error, source, "%s", gcr_map_failed);
        return -1;
    }
    if (((base ^ gcr_base) & 0xFFFF0000u) != 0) {
        log_message(soc, core_no, server_log_level::error, source, "%s",
                    mips_memory::text::gcr_base_mismatch);
        return -1;
    }
    return base;
}

} // namespace

std::int64_t memory_mips32::read_gcr(std::uint32_t thread, std::uint32_t block_offset,
                                     std::uint32_t register_offset) {
    const std::int64_t base =
        confirmed_core_gcr_base(*this, core(), thread, "read_gcr", server_log_level::debug);
    if (base < 0) {
        return -1;
    }
    std::uint32_t value = 0;
    if (!read_phys32(thread, static_cast<std::uint32_t>(base) + block_offset + register_offset,
                     value)) {
        log_message(core().soc_number(), core().core_number(), server_log_level::error, "read_gcr",
                    "%s", gcr_map_failed);
        return -1;
    }
    return value;
}

void memory_mips32::write_gcr(std::uint32_t thread, std::uint32_t block_offset,
                              std::uint32_t register_offset, std::uint32_t value) {
    const std::int64_t base =
        confirmed_core_gcr_base(*this, core(), thread, "write_gcr", server_log_level::info);
    // A write that did not reach the register is an error for the caller, not a success.
    if (base < 0) {
        exceptions::raise_category_error(
            exceptions::code::command_fatal,
            zel::format_text(gcr_write_failed, block_offset + register_offset));
    }
    if (!write_phys32(thread, static_cast<std::uint32_t>(base) + block_offset + register_offset,
                      value)) {
        log_message(core().soc_number(), core().core_number(), server_log_level::error, "write_gcr",
                    "%s", gcr_map_failed);
        exceptions::raise_category_error(
            exceptions::code::command_fatal,
            zel::format_text(gcr_write_failed, block_offset + register_offset));
    }
}

void memory_mips32::update_bev_overlay(bool read_from_target) {
    const int soc = core().soc_number();
    const int core_no = core().core_number();
    log_message(soc, core_no, server_log_level::info, "update_bev_overlay", "\n");
    const bool k = (core().config(5) & config5_k) != 0;
    bool unreadable = false; // path A: the GCRs could not be read
    bool absent = false;     // path B: no overlay configured
    if (bev_base_ == -1 && read_from_target) {
        const std::int64_t r = read_gcr(0, core_local_block, reset_base);
        const std::int64_t e = read_gcr(0, core_local_block, reset_ext_base);
        if (r == -1 || e == -1) {
            unreadable = true;
        } else if (!k) {
            if ((e & extended_base_valid) != 0) {
                bev_base_ = (r & 0x3FFFFFFF) | 0x80000000;
            } else {
                absent = true;
            }
        } else {
            const std::uint32_t m = static_cast<std::uint32_t>(e >> 20) & 0xFFu;
            std::uint32_t mask = 0xF0000000u;
            switch (m) {
            case 0:
                mask = 0xFFF00000u;
                break;
            case 1:
                mask = 0xFFE00000u;
                break;
            case 3:
                mask = 0xFFC00000u;
                break;
            case 7:
                mask = 0xFF800000u;
                break;
            case 15:
                mask = 0xFF000000u;
                break;
            case 31:
                mask = 0xFE000000u;
                break;
            case 63:
                mask = 0xFC000000u;
                break;
            case 127:
                mask = 0xF8000000u;
                break;
            default:
                break;
            }
            bev_base_ = static_cast<std::uint32_t>(r) & mask;
        }
    }
    if (!unreadable && !absent && bev_physical_ == -1 && read_from_target) {
        const std::int64_t e = read_gcr(0, core_local_block, reset_ext_base);
        if (e == -1) {
            unreadable = true;
        } else if (k || (e & extended_base_valid) != 0) {
            const std::uint32_t ext = static_cast<std::uint32_t>(e);
            bev_physical_ = static_cast<std::uint32_t>(
                ((ext >> 1) << 29) | (static_cast<std::uint32_t>(bev_base_) & 0x1FFFFFFFu));
        } else {
            absent = true;
        }
    }
    if (!unreadable && !absent && bev_size_ == -1 && read_from_target) {
        const std::int64_t e = read_gcr(0, core_local_block, reset_ext_base);
        if (e == -1) {
            unreadable = true;
        } else if (k || (e & extended_base_valid) != 0) {
            bev_size_ = (static_cast<std::uint32_t>(e) & 0x0FF00000u) + 0x100000u;
        } else {
            absent = true;
        }
    }
    if (!unreadable && !absent) {
        if (bev_base_ != -1 && bev_size_ != -1 && bev_physical_ != -1) {
            log_message(soc, core_no, server_log_level::info, "update_bev_overlay",
                        "Found BEV Overlay at 0x%08x, size 0x%x, physical addr 0x%08x\n",
                        static_cast<std::uint32_t>(bev_base_),
                        static_cast<std::uint32_t>(bev_size_),
                        static_cast<std::uint32_t>(bev_physical_));
            add_bev_to_map(static_cast<std::uint32_t>(bev_base_),
                           static_cast<std::uint32_t>(bev_size_),
                           static_cast<std::uint32_t>(bev_physical_));
            return;
        }
        unreadable = true;
    }
    if (unreadable) {
        log_message(soc, core_no, server_log_level::warning, "update_bev_overlay",
                    "Unable to read BEV Overlay setup from GCRs - No BEV Overlay support\n");
    }
    bev_base_ = 0;
    bev_size_ = 0;
    bev_physical_ = 0;
    rebuild_map_keep_ispram();
    bev_overlay_present_ = false;
}

void memory_mips32::add_bev_to_map(std::uint32_t base, std::uint32_t size, std::uint32_t physical) {
    std::uint64_t end = std::uint64_t{base} + size;
    if (end > 0xFFFFFFFFu) {
        if (end > (std::uint64_t{1} << 32)) {
            log_message(core().soc_number(), core().core_number(), server_log_level::debug,
                        "add_bev_to_map", "Restricting BEV Overlay range to 0x%08x -> 0xFFFFFFFF",
                        base);
        }
        end = 0;
    }
    auto read = [this](memory::request& r) { read_unmapped(r, false); };
    auto write = [this](const memory::request& r) { write_kseg1(r, false); };
    if (size != 0) {
        add_region(mips_memory::space::virtual_memory, base, end, "BEV Overlay", read, write);
        add_region(mips_memory::space::eva_kernel, base, end, "BEV Overlay", read, write);
    }
    bev_base_ = base;
    bev_size_ = size;
    bev_physical_ = physical;
    bev_overlay_present_ = true;
    core().settings().mips.using_bev_overlay = true;
}
