#pragma once

// The memory model of a MIPS64 release 6 core. Its map divides every memory type into the
// segments of the 64-bit address space (the 32-bit compatibility segments, the xkphys windows
// by cache attribute, the mapped user, supervisor and kernel segments), the debug segments, the
// guest views and the trace buffers; each region's accessors choose the path to the target:
// through an MMU check, cached or uncached, the debug monitor's buffer, guest registers or
// guest memory remapped through the root TLB.

#include "cores/mips/model/memory_mips.h"
#include "cores/mips/model/mips64r6_translation.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class memory_mips64r6 : public memory_mips {
public:
    // Without a translation every mapped, guest-virtual and guest-physical range answers "not
    // mapped", and physical words that need a TLB mapping cannot be reached.
    memory_mips64r6(std::unique_ptr<mips_memory::core_view> core,
                    std::shared_ptr<target_comms> comms,
                    std::unique_ptr<mips64r6_translation> translation);
    ~memory_mips64r6() override;

    bool read(std::uint32_t thread, std::uint32_t unused1, std::uint32_t unused2,
              std::uint8_t memory_type, std::uint32_t asid, std::uint32_t element_size,
              std::uint32_t count, const mips_address& address, void* buffer) override;
    bool write(std::uint32_t thread, std::uint32_t unused1, std::uint32_t unused2,
               std::uint8_t memory_type, std::uint32_t asid, std::uint32_t element_size,
               std::uint32_t count, const mips_address& address, const void* buffer) override;
    void flush_region(const mips_memory::write_record& record, bool use_cache_ops) override;
    void flush_pending_code_writes() override;

    // This core has no ISPRAM, BEV overlay or flash devices: these change nothing.
    void detect_isprams(std::uint32_t) override {}
    void rebuild_map_keep_bev_overlay() override {}
    void rebuild_map() override {}
    void set_bev_overlay(std::int64_t, std::int64_t, std::int64_t) override {}
    // All three 0xFFFFFFFF: no overlay.
    void get_bev_overlay(std::int64_t& base, std::int64_t& size,
                         std::int64_t& physical) const override;
    void update_bev_overlay(bool) override {}
    void rebuild_map_keep_ispram() override {}

    // -1 (logged) when the GCR block cannot be confirmed or the register cannot be read.
    std::int64_t read_gcr(std::uint32_t thread, std::uint32_t block_offset,
                          std::uint32_t register_offset) override;
    // Raises category 2, code 1 (after logging) when the register cannot be written.
    void write_gcr(std::uint32_t thread, std::uint32_t block_offset, std::uint32_t register_offset,
                   std::uint32_t value) override;
    bool read_phys32(std::uint32_t thread, std::uint32_t physical, std::uint32_t& value) override {
        return access32_phys64(thread, physical, value, true);
    }
    bool write_phys32(std::uint32_t thread, std::uint32_t physical, std::uint32_t value) override {
        return access32_phys64(thread, physical, value, false);
    }
    // One 32-bit word at a physical address of any width; false (logged) when it cannot be
    // reached.
    bool read_physical_word(std::uint32_t thread, std::uint64_t physical, std::uint32_t& value) {
        return access32_phys64(thread, physical, value, true);
    }
    bool write_physical_word(std::uint32_t thread, std::uint64_t physical, std::uint32_t value) {
        return access32_phys64(thread, physical, value, false);
    }

    // No flash devices: the list is empty and a name finds nothing; configuring a device or
    // running a command on one refuses with code 9.
    void flash_device_configure(const flash::flash_device& device) override;
    std::uint32_t flash_device_list(std::vector<std::uint8_t>& entries) override;
    std::uint32_t flash_device_settings(const std::string& name, std::string& text) override;
    void flash_device_remove(const std::string& name) override;
    void flash_device_command(std::uint32_t thread, std::uint32_t command, std::uint64_t start,
                              std::uint64_t size) override;
    mips_memory::locked_map locked_accessor() override;

    // Inspection, for the core and for tests.
    const memory::map& map() const noexcept { return map_; }
    const std::vector<mips_memory::write_record>& pending_code_writes() const noexcept {
        return pending_code_writes_.entries();
    }

private:
    void build_map();
    void add_region(std::uint8_t type, std::uint64_t start, std::uint64_t end,
                    const std::string& name, mips_memory::bound_accessor::read_function read,
                    mips_memory::bound_accessor::write_function write);

    // Fast transfers go through the monitor's buffer: without one they are never tried.
    bool fast_possible(const memory::request& r) {
        return comms().get_fast_monitor_buff(r.thread) != nullptr;
    }
    void read_cached(memory::request& r) { read_unmapped(r, fast_possible(r)); }
    // Whether an xkphys window's cache attribute makes its accesses cached ones; unknown
    // attributes are logged and taken as uncached.
    bool xkphys_cached(unsigned attribute, const char* source);
    void read_xkphys(memory::request& r, unsigned attribute);
    void write_xkphys(const memory::request& r, unsigned attribute);
    // Throws "not mapped" (after logging) unless the MMU maps the whole range for the access.
    void require_mapped(const memory::request& r, bool write);
    // The bytes [start, end) of the kind through the map, under the ASID scope of the access.
    void read_range(std::uint32_t thread, std::uint8_t memory_type, std::uint32_t asid,
                    const zel::address_range& range, std::uint8_t* buffer);
    void write_range(std::uint32_t thread, std::uint8_t memory_type, std::uint32_t asid,
                     const zel::address_range& range, const std::uint8_t* buffer);
    void read_mapped(memory::request& r);
    void write_mapped(const memory::request& r);
    // The monitor's buffer words that a request in a monitor region stands for, or null when
    // the access is to go to memory.
    std::uint8_t* monitor_bytes(const memory::request& r, std::uint64_t& length);
    void read_monitor(memory::request& r);
    void write_monitor(const memory::request& r);
    void read_guest_registers(memory::request& r, unsigned select);
    void write_guest_registers(const memory::request& r, unsigned select);
    void read_guest_mapped(memory::request& r);
    void write_guest_mapped(const memory::request& r);
    // Guest memory below a guest address `base` maps (kseg0, kseg1) or with the physical
    // window's bits cleared: a guest physical range.
    void read_guest_physical(memory::request& r, std::uint64_t base, std::uint64_t mask);
    void write_guest_physical(const memory::request& r, std::uint64_t base, std::uint64_t mask);
    // The guest EVA segment's path: 0 when it is mapped, else the base of the compatibility
    // segment (kseg0 cached, kseg1 uncached) whose rule turns its addresses into guest physical
    // ones.
    std::uint64_t guest_eva_base(std::uint32_t thread, unsigned segment, const char* source);
    void read_guest_eva(memory::request& r, unsigned segment);
    void write_guest_eva(const memory::request& r, unsigned segment);

    bool access32_phys64(std::uint32_t thread, std::uint64_t physical, std::uint32_t& value,
                         bool read);
    // The GCR block's base once the block's own GCR base register confirms it; -1 otherwise,
    // after logging the mismatch or, where CMGCRBase or the block cannot be read, `unreachable`.
    std::int64_t confirmed_gcr_base(std::uint32_t thread, const char* source,
                                    const char* unreachable);

    std::unique_ptr<mips64r6_translation> translation_;
    memory::map map_;
    std::recursive_mutex map_lock_;
};
