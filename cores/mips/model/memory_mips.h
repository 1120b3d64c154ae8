#pragma once

// The memory model of a MIPS core. Every memory access that the core receives arrives here with
// a thread number, a memory type, an ASID value, an address, an element size and a count; the
// MIPS32 model turns it into a memory request and hands it to its own memory map, whose regions
// reach the target through the core's target comms, its register context and the MMU checks.
//
// The map always holds the same fixed table of regions, whatever the core implements: the
// accessors decide at access time whether the feature behind a region (EVA, virtualisation,
// ISPRAM, FPU) is present. ISPRAM windows and the BEV overlay are painted over that table at
// run time.

#include "cores/access/target_comms.h"
#include "cores/framework/memory/map.h"
#include "cores/mips/model/flash/flash_device.h"
#include "cores/mips/model/pending_flush.h"
#include "foundation/numbers/integer_variant.h"
#include "probe_server/probe/settings_record.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class mips_core;
class context;

namespace mips_memory {

// Memory types the MIPS models serve.
namespace space {
constexpr std::uint8_t virtual_memory = 0;
constexpr std::uint8_t drseg = 1;
constexpr std::uint8_t cp_control = 2;
constexpr std::uint8_t cp_registers = 3;
constexpr std::uint8_t eva_user = 4;
constexpr std::uint8_t eva_kernel = 5;
constexpr std::uint8_t guest_cp0 = 8;
constexpr std::uint8_t guest_virtual = 9;
constexpr std::uint8_t guest_eva_kernel = 10;
constexpr std::uint8_t mpu = 11;
constexpr std::uint8_t ispram = 16;
constexpr std::uint8_t trace_control = 31;
constexpr std::uint8_t trace_data = 32;
constexpr std::uint8_t iflowtrace_data = 33;
constexpr std::uint8_t flash = 64;
} // namespace space

// Indices in the MIPS register table.
namespace reg {
constexpr std::uint32_t fpr0 = 32;
constexpr std::uint32_t pc = 66;
constexpr std::uint32_t fir = 67;
constexpr std::uint32_t fccr = 68;
constexpr std::uint32_t fexr = 69;
constexpr std::uint32_t fenr = 70;
constexpr std::uint32_t fcsr = 71;
constexpr std::uint32_t cp0_base = 72; // CP0 r select s: cp0_base + 32 * s + r
constexpr std::uint32_t guest_cp0_base = 431;
constexpr std::uint32_t entry_hi = 82;
constexpr std::uint32_t status = 84;
constexpr std::uint32_t cause = 85;
constexpr std::uint32_t config = 88;
constexpr std::uint32_t debug = 95;
constexpr std::uint32_t error_ctl = 98;
constexpr std::uint32_t itag_lo = 100;
constexpr std::uint32_t mvp_control = 104;
constexpr std::uint32_t vpe_control = 105;
constexpr std::uint32_t tc_status = 106;
constexpr std::uint32_t page_grain = 109;
constexpr std::uint32_t config1 = 120;
constexpr std::uint32_t idata_lo = 132;
constexpr std::uint32_t idata_hi = 133;
constexpr std::uint32_t vpe_conf0 = 137;
constexpr std::uint32_t tc_bind = 138;
constexpr std::uint32_t seg_ctl0 = 141;
constexpr std::uint32_t srs_ctl = 148;
constexpr std::uint32_t tc_restart = 170;
constexpr std::uint32_t seg_ctl1 = 173;
constexpr std::uint32_t cmgcr_base = 183;
constexpr std::uint32_t tc_halt = 202;
constexpr std::uint32_t seg_ctl2 = 205;
constexpr std::uint32_t guest_ctl1 = 210;
constexpr std::uint32_t mmid = 236;
constexpr std::uint32_t config5 = 248;
constexpr std::uint32_t guest_entry_hi = 441;
constexpr std::uint32_t guest_status = 443;
constexpr std::uint32_t guest_config = 447;
constexpr std::uint32_t guest_page_grain = 468;
constexpr std::uint32_t guest_config1 = 479;
constexpr std::uint32_t guest_seg_ctl0 = 500;
constexpr std::uint32_t guest_seg_ctl1 = 532;
constexpr std::uint32_t guest_config3 = 543;
constexpr std::uint32_t guest_seg_ctl2 = 564;
constexpr std::uint32_t guest_config4 = 575;
constexpr std::uint32_t ejtag_ecr = 697;
constexpr std::uint32_t ejtag_tcbcontrolb = 704;
constexpr std::uint32_t dbu_rb_addr = 1055;
constexpr std::uint32_t dbu_drseg_vccontrol1 = 1065;
constexpr std::uint32_t gcr_cl_config = 1291;
constexpr std::uint32_t cpc_cl_cmd_reg = 1446;
constexpr std::uint32_t cpc_cl_stat_conf_reg = 1447;
constexpr std::uint32_t gic_teamid_lo = 4533;
constexpr std::uint32_t gic_teamid_hi = 4534;
constexpr std::uint32_t gic_sh_dint_part = 4547;
constexpr std::uint32_t gic_vl_other_address = 4582;
constexpr std::uint32_t gic_vl_dint_part = 7622;
constexpr std::uint32_t gic_vl_brk_group = 7654;
constexpr std::uint32_t ejtag_scratch = 7655;
constexpr std::uint32_t drseg_tcbconfig = 7710;
} // namespace reg

// Texts of this model's refusals and of log lines used in more than one place.
namespace text {
inline constexpr const char* not_mapped_in_mmu = "Memory not mapped in mmu";
inline constexpr const char* ispram_not_enabled = "ISPRAM not enabled";
inline constexpr const char* trace_data_write = "Cannot Write Trace Data Region.";
inline constexpr const char* no_remap_address =
    "Cannot find Virtual Address to remap guest entry as root\n";
inline constexpr const char* command_not_supported = "command not supported";
inline constexpr const char* gcr_map_failed = "Failed to map GCR for reading\n";
inline constexpr const char* gcr_write_failed = "Failed to write GCR register 0x%x";
inline constexpr const char* gcr_base_mismatch = "CMGCRBase does not match GCRBase\n";
} // namespace text

// What the memory model needs of its core and of the core's register context. The model holds
// it instead of the core itself, so that it can be exercised without a whole core.
class core_view {
public:
    virtual ~core_view() = default;

    virtual int soc_number() const = 0;
    virtual int core_number() const = 0;
    // The core's cached Config n (0 to 7) and PRId.
    virtual std::uint32_t config(unsigned n) const = 0;
    virtual std::uint32_t prid() const = 0;
    // The core's own settings; the model sets "using bev overlay" there itself.
    virtual core_part& settings() = 0;
    // MT thread contexts present, and the thread's bound TC (-1: none).
    virtual bool mt_present() const = 0;
    virtual int bound_tc(std::uint32_t thread) const = 0;
    // The virtualisation extension is present and GuestCtl0.RAD of the thread is clear.
    virtual bool uses_guest_id(std::uint32_t thread) = 0;
    virtual bool is_big_endian() = 0;
    // Register reads and writes by register-table index through the core's context.
    virtual std::uint32_t read_register(std::uint32_t thread, std::uint32_t index) = 0;
    virtual void write_register(std::uint32_t thread, std::uint32_t index, std::uint32_t value) = 0;
    // The whole register, for the 64-bit registers of 64-bit cores.
    virtual std::uint64_t read_register64(std::uint32_t thread, std::uint32_t index) {
        return read_register(thread, index);
    }
    // A value wider than 32 bits reaches only a view over 64-bit registers; others refuse it.
    virtual void write_register64(std::uint32_t thread, std::uint32_t index, std::uint64_t value);
};

// The view over a real core and its register context.
std::unique_ptr<core_view> make_core_view(mips_core& core, context& registers);

// A TLB entry as the register operations carry it. Entries that the MMU checks find hold
// EntryLo0, EntryLo1, PageMask and GuestCtl1 (entry_hi empty); entries saved from the TLB hold
// the six values tlb_read answers.
struct tlb_entry {
    integer_variant entry_lo0;
    integer_variant entry_lo1;
    integer_variant entry_hi;
    integer_variant page_mask;
    integer_variant guest_ctl1;
    integer_variant memory_map_id;
};

// An accessor made of two functions, so that the map's regions can call members of the model.
class bound_accessor : public memory::basic_accessor {
public:
    using read_function = std::function<void(memory::request&)>;
    using write_function = std::function<void(const memory::request&)>;
    bound_accessor(read_function read, write_function write)
        : read_(std::move(read)), write_(std::move(write)) {}
    void read(memory::request& r) override { read_(r); }
    void write(const memory::request& r) override { write_(r); }

private:
    read_function read_;
    write_function write_;
};

// Adds a region whose accessors are the two functions.
void add_bound_region(memory::map& map, std::uint8_t type, const zel::address_range& range,
                      const std::string& name, bound_accessor::read_function read,
                      bound_accessor::write_function write);

// The map together with a lock on it, for callers that hold the accessor across calls.
struct locked_map {
    memory::map& map;
    std::unique_lock<std::recursive_mutex> lock;
};

} // namespace mips_memory

// The address record of a host access; only the address is used here.
struct mips_address {
    std::uint64_t address = 0;
    std::uint8_t flag = 0;
    std::uint32_t kind = 1;
};

class memory_mips : private boost::noncopyable {
public:
    virtual ~memory_mips();

    // unused1 and unused2 are passed through from the core's caller. Failures are thrown.
    virtual bool read(std::uint32_t thread, std::uint32_t unused1, std::uint32_t unused2,
                      std::uint8_t memory_type, std::uint32_t asid, std::uint32_t element_size,
                      std::uint32_t count, const mips_address& address, void* buffer) = 0;
    virtual bool write(std::uint32_t thread, std::uint32_t unused1, std::uint32_t unused2,
                       std::uint8_t memory_type, std::uint32_t asid, std::uint32_t element_size,
                       std::uint32_t count, const mips_address& address, const void* buffer) = 0;
    virtual void flush_region(const mips_memory::write_record& record, bool use_cache_ops) = 0;
    virtual void flush_pending_code_writes() = 0;
    virtual void detect_isprams(std::uint32_t thread) = 0;
    virtual void rebuild_map_keep_bev_overlay() = 0;
    virtual void rebuild_map() = 0;
    virtual void set_bev_overlay(std::int64_t base, std::int64_t size, std::int64_t physical) = 0;
    virtual void get_bev_overlay(std::int64_t& base, std::int64_t& size,
                                 std::int64_t& physical) const = 0;
    virtual void update_bev_overlay(bool read_from_target) = 0;
    virtual void rebuild_map_keep_ispram() = 0;
    // -1 on failure (logged, never thrown).
    virtual std::int64_t read_gcr(std::uint32_t thread, std::uint32_t block_offset,
                                  std::uint32_t register_offset) = 0;
    virtual bool read_phys32(std::uint32_t thread, std::uint32_t physical,
                             std::uint32_t& value) = 0;
    // Raises a category 2, code 1 error (after logging) when the register cannot be reached.
    virtual void write_gcr(std::uint32_t thread, std::uint32_t block_offset,
                           std::uint32_t register_offset, std::uint32_t value) = 0;
    virtual bool write_phys32(std::uint32_t thread, std::uint32_t physical,
                              std::uint32_t value) = 0;
    // Flash devices: windows of memory type 64 programmed through their algorithms. The list
    // answers the device count and fills one 80-byte entry per device (name in 64 bytes,
    // unterminated when it fills them, then base and size as 64-bit values).
    virtual void flash_device_configure(const flash::flash_device& device) = 0;
    virtual std::uint32_t flash_device_list(std::vector<std::uint8_t>& entries) = 0;
    virtual std::uint32_t flash_device_settings(const std::string& name, std::string& text) = 0;
    virtual void flash_device_remove(const std::string& name) = 0;
    virtual void flash_device_command(std::uint32_t thread, std::uint32_t command,
                                      std::uint64_t start, std::uint64_t size) = 0;
    virtual mips_memory::locked_map locked_accessor() = 0;

    // The core copies its setting "icache coherency mode" here whenever it changes. 0: code
    // writes are synchronised when made; 1: they are recorded for a later flush; other values:
    // plain writes, not recorded.
    void set_icache_coherency_mode(std::uint32_t mode) noexcept { icache_coherency_mode_ = mode; }
    std::uint32_t icache_coherency_mode() const noexcept { return icache_coherency_mode_; }

    // Snapshots of two registers of every TC, for the execution model: the list is read for
    // tc_count TCs from TC 0 on.
    struct tc_snapshot {
        std::vector<comms::register_entry> entries;
        std::vector<std::uint32_t> values;
    };
    static void read_tc_snapshot(target_comms& comms, std::uint32_t thread, tc_snapshot& list,
                                 std::uint32_t tc_count, std::uint32_t first_register,
                                 std::uint32_t second_register);
    // False when the TC lies beyond the snapshot.
    static bool tc_snapshot_values(const tc_snapshot& list, std::uint32_t tc, std::uint32_t& first,
                                   std::uint32_t& second);

protected:
    memory_mips(std::unique_ptr<mips_memory::core_view> core, std::shared_ptr<target_comms> comms);

    mips_memory::core_view& core() noexcept { return *core_; }
    target_comms& comms() noexcept { return *comms_; }

    // Unmapped access through the target comms. Where fast_allowed, a read of more than 16
    // words uses the monitor's block transfer as the "fast reads" setting asks, and a write of
    // more than 67 bytes when "fast writes" is on; a refused fast transfer is made plainly.
    void read_unmapped(memory::request& r, bool fast_allowed);
    void write_unmapped(const memory::request& r, bool code, bool fast_allowed);
    // The debug segment's code area reads as 0xDEADDEAD in every word.
    void read_dmseg(memory::request& r);
    // A write through the caches: with coherency mode 0 the target keeps the instruction caches
    // coherent as it writes; with mode 1 the range is recorded for flush_pending_code_writes.
    void write_cached(const memory::request& r, bool fast_allowed);

    // Elements of 1 or 2 bytes, or a run that does not start and end on word boundaries, move
    // through the whole words around them: the target is reached a word at a time, and each
    // byte travels in the lane its address has in the core's byte order. Wider elements at a
    // misaligned address come out as each 32-bit part as the core reads it.
    static bool needs_word_lanes(std::uint64_t start, std::uint64_t size,
                                 std::uint32_t element_size);
    // Elements are 1, 2, 4, 8 or 16 bytes; any other size is refused (bad parameter) before
    // anything moves.
    static void check_element_size(std::uint32_t element_size);
    // Moves the whole words [first, last) of the run to or from `words`.
    using word_transfer =
        std::function<void(std::uint64_t first, std::uint64_t last, std::uint32_t* words)>;
    // `count` elements from `start` through the words around them: read_words fetches them,
    // and a write changes only the elements' own bytes before write_words stores them back.
    void read_in_word_lanes(std::uint64_t start, std::uint32_t element_size, std::uint32_t count,
                            const word_transfer& read_words, void* buffer);
    void write_in_word_lanes(std::uint64_t start, std::uint32_t element_size, std::uint32_t count,
                             const word_transfer& read_words, const word_transfer& write_words,
                             const void* buffer);
    // Memory moves as 32-bit words in address order, but an 8-byte element is one 64-bit value
    // whose high word comes first in a big-endian core's memory: such elements of memory (not of
    // register blocks, which hold values already) have their two words exchanged.
    bool swaps_doubleword_halves(std::uint8_t memory_type, std::uint32_t element_size);
    static void swap_doubleword_halves(void* buffer, std::uint32_t count);

    std::unique_ptr<mips_memory::core_view> core_;
    std::shared_ptr<target_comms> comms_;
    std::uint32_t icache_coherency_mode_ = 0;
    // Code written under coherency mode 1, waiting for flush_pending_code_writes.
    mips_memory::pending_flush_list pending_code_writes_;
};

class memory_mips32 : public memory_mips {
public:
    memory_mips32(mips_core& core, std::shared_ptr<target_comms> comms, context& registers);
    // For models over another view of a core (tests).
    memory_mips32(std::unique_ptr<mips_memory::core_view> core,
                  std::shared_ptr<target_comms> comms);
    ~memory_mips32() override;

    bool read(std::uint32_t thread, std::uint32_t unused1, std::uint32_t unused2,
              std::uint8_t memory_type, std::uint32_t asid, std::uint32_t element_size,
              std::uint32_t count, const mips_address& address, void* buffer) override;
    bool write(std::uint32_t thread, std::uint32_t unused1, std::uint32_t unused2,
               std::uint8_t memory_type, std::uint32_t asid, std::uint32_t element_size,
               std::uint32_t count, const mips_address& address, const void* buffer) override;
    // Whole words [start, end) through the map (end 0: the top of the space).
    void read_words(std::uint32_t thread, std::uint8_t memory_type, std::uint32_t asid,
                    std::uint64_t start, std::uint64_t end, std::uint32_t* words);
    void write_words(std::uint32_t thread, std::uint8_t memory_type, std::uint32_t asid,
                     std::uint64_t start, std::uint64_t end, const std::uint32_t* words);
    void flush_region(const mips_memory::write_record& record, bool use_cache_ops) override;
    void flush_pending_code_writes() override;
    void detect_isprams(std::uint32_t thread) override;
    void rebuild_map_keep_bev_overlay() override;
    void rebuild_map() override;
    void set_bev_overlay(std::int64_t base, std::int64_t size, std::int64_t physical) override;
    void get_bev_overlay(std::int64_t& base, std::int64_t& size,
                         std::int64_t& physical) const override;
    void update_bev_overlay(bool read_from_target) override;
    void rebuild_map_keep_ispram() override;
    std::int64_t read_gcr(std::uint32_t thread, std::uint32_t block_offset,
                          std::uint32_t register_offset) override;
    bool read_phys32(std::uint32_t thread, std::uint32_t physical, std::uint32_t& value) override;
    void write_gcr(std::uint32_t thread, std::uint32_t block_offset, std::uint32_t register_offset,
                   std::uint32_t value) override;
    bool write_phys32(std::uint32_t thread, std::uint32_t physical, std::uint32_t value) override;
    void flash_device_configure(const flash::flash_device& device) override;
    std::uint32_t flash_device_list(std::vector<std::uint8_t>& entries) override;
    std::uint32_t flash_device_settings(const std::string& name, std::string& text) override;
    void flash_device_remove(const std::string& name) override;
    void flash_device_command(std::uint32_t thread, std::uint32_t command, std::uint64_t start,
                              std::uint64_t size) override;
    mips_memory::locked_map locked_accessor() override;

    // How configured devices get their algorithm; tests put a recording one here.
    using flash_algorithm_factory = std::function<std::shared_ptr<flash::algorithm>(
        const flash::flash_device& device, target_comms& comms, int soc, int core)>;
    void set_flash_algorithm_factory(flash_algorithm_factory factory) {
        flash_factory_ = std::move(factory);
    }
    const std::vector<flash::flash_device>& flash_devices() const noexcept {
        return flash_devices_;
    }

    // ISPRAM disabled: the windows leave the map, the BEV overlay stays.
    void disable_isprams();

    // Inspection, for the core and for tests.
    const memory::map& map() const noexcept { return map_; }
    bool ispram_detected() const noexcept { return ispram_detected_; }
    std::uint32_t ispram_size() const noexcept { return ispram_size_; }
    std::uint32_t ispram_base() const noexcept { return ispram_base_; }
    bool bev_overlay_present() const noexcept { return bev_overlay_present_; }
    const std::vector<mips_memory::write_record>& pending_code_writes() const noexcept {
        return pending_code_writes_.entries();
    }
    const std::vector<mips_memory::write_record>& pending_user_code_writes() const noexcept {
        return pending_user_code_writes_.entries();
    }

    // The MMU checks and temporary mappings. Access type 0: root TLB, root virtual address;
    // 1: guest TLB, guest virtual address; 2: root TLB, guest-physical address.
    bool address_range_mapped(std::uint32_t thread, std::uint32_t start, std::uint32_t end,
                              std::uint32_t asid, bool write, int access_type,
                              std::vector<mips_memory::tlb_entry>& list);
    bool find_vaddr(std::uint32_t thread, std::uint32_t& address, std::uint32_t size);
    void map_in_mmu(std::uint32_t thread, const std::vector<mips_memory::tlb_entry>& list,
                    bool guest, std::uint32_t virtual_address);
    void restore_mmu(std::uint32_t thread, bool guest);
    // Page size of a PageMask value, 0 when it cannot be decoded.
    static std::uint32_t decode_page_mask(std::uint32_t mask, bool small_pages);
    bool small_pages_enabled(std::uint32_t thread, bool guest);

private:
    void build_base_table();
    void add_region(std::uint8_t type, std::uint64_t start, std::uint64_t end,
                    const std::string& name, mips_memory::bound_accessor::read_function read,
                    mips_memory::bound_accessor::write_function write);
    void record_code_write(mips_memory::pending_flush_list& list, const memory::request& r);

    // Accessors of the base table.
    void write_kseg0(const memory::request& r, bool fast_allowed);
    void write_kseg1(const memory::request& r, bool fast_allowed);
    // Whether a request in a monitor region reaches the loaded monitor's displaced words.
    bool monitor_displaces(const memory::request& r);
    void read_monitor(memory::request& r, bool eva);
    void write_monitor(const memory::request& r, bool eva);
    void read_plain(memory::request& r);
    void write_plain(const memory::request& r);
    void read_trace_data(memory::request& r);
    void write_trace_data(const memory::request& r);
    void read_registers(memory::request& r, std::uint32_t base);
    void write_registers(const memory::request& r, std::uint32_t base);
    void read_cp1_control(memory::request& r);
    void write_cp1_control(const memory::request& r);
    void read_cp2_ro(memory::request& r);
    void write_cp2_ro(const memory::request& r);
    void read_cp2_ctrl(memory::request& r);
    void write_cp2_ctrl(const memory::request& r);
    void cp2_refused(std::uint32_t thread, const char* source);
    void register_list_read(std::uint32_t thread, comms::register_list& list);
    void register_list_write(std::uint32_t thread, const comms::register_list& list);
    int foreign_tc(std::uint32_t thread);

    // MMU checks and mapped accessors.
    bool mmu_test(std::uint32_t thread, std::uint32_t start, std::uint32_t end, std::uint32_t asid,
                  bool write, int access_type, std::vector<mips_memory::tlb_entry>& list);
    bool bat_mmu_test(std::uint32_t thread, std::uint32_t start, std::uint32_t end, bool write,
                      bool guest, std::vector<mips_memory::tlb_entry>& list);
    bool check_bat_entry(std::uint32_t thread, std::uint32_t address, bool write,
                         std::uint32_t index, bool guest,
                         std::vector<mips_memory::tlb_entry>& list);
    bool fixed_mapping_test(std::uint32_t start, std::uint32_t config0,
                            std::vector<mips_memory::tlb_entry>& list);
    void guest_address_range_mapped(const memory::request& r, bool write,
                                    std::vector<mips_memory::tlb_entry>& list);
    void remapped_access(const memory::request& r, const std::vector<mips_memory::tlb_entry>& list,
                         const std::function<void(memory::request&)>& access);
    void read_mapped_cached_memory(memory::request& r);
    void write_mapped_cached_memory(const memory::request& r);
    void read_eva_user(memory::request& r, unsigned segment);
    void write_eva_user(const memory::request& r, unsigned segment);
    void read_eva_kernel(memory::request& r, unsigned segment);
    void write_eva_kernel(const memory::request& r, unsigned segment);
    void read_guest_phys(memory::request& r);
    void write_guest_phys(const memory::request& r, bool code);
    void read_guest_kseg(memory::request& r, std::uint32_t segment_base);
    void write_guest_kseg(const memory::request& r, std::uint32_t segment_base);
    void read_mapped_cached_guest(memory::request& r);
    void write_mapped_cached_guest(const memory::request& r);
    void read_eva_guest(memory::request& r, unsigned segment);
    void write_eva_guest(const memory::request& r, unsigned segment);
    void check_eva_user_segments(std::uint32_t thread, unsigned segment);
    void check_eva_kernel_segments(std::uint32_t thread, unsigned segment, bool& mapped,
                                   bool& cached, bool guest);
    bool access32_phys(std::uint32_t thread, std::uint32_t physical, std::uint32_t& value,
                       bool read);
    bool access_via_mmu(std::uint32_t thread, std::uint32_t physical, std::uint32_t& value,
                        bool read);
    void access_word(std::uint32_t thread, std::uint32_t address, std::uint32_t& value, bool read);

    // ISPRAM and BEV overlay.
    void update_ispram_in_map(std::uint32_t size, std::uint32_t base);
    void add_bev_to_map(std::uint32_t base, std::uint32_t size, std::uint32_t physical);
    void read_ispram(memory::request& r);
    void write_ispram(const memory::request& r);

    // Flash devices.
    std::vector<flash::flash_device>::iterator find_flash_device(const std::string& name);
    flash::flash_device& flash_device_named(const std::string& name);
    void add_flash_region(const flash::flash_device& device);
    void cover_removed_flash(const flash::flash_device& device);
    void flash_command_handler(memory::request& r, const flash::flash_device& device);
    void flash_write(const memory::request& r, const flash::flash_device& device);

    memory::map map_;
    std::recursive_mutex map_lock_;
    mips_memory::pending_flush_list pending_user_code_writes_;
    // -1 until the first detection, then 1 for the 1 KB-unit tag format, 0 for the 4 KB one.
    int ispram_tag_format_ = -1;
    std::uint32_t ispram_line_size_ = 0;
    bool ispram_detected_ = false;
    std::uint32_t ispram_size_ = 0;
    std::uint32_t ispram_base_ = 0;
    std::vector<mips_memory::tlb_entry> probe_mappings_;
    std::int64_t bev_base_ = -1;
    std::int64_t bev_size_ = -1;
    std::int64_t bev_physical_ = -1;
    bool bev_overlay_present_ = false;
    std::uint32_t saved_seg_ctl_[3] = {0, 0, 0};
    std::vector<flash::flash_device> flash_devices_;
    flash_algorithm_factory flash_factory_;
};
