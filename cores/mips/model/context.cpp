/*
 * Moves MIPS registers between register lists and the target. Each index falls into a category;
 * the category and the core's configuration pick an accessor, and the list calls hand every run of
 * neighbours with the same accessor to it, be it the comms link, another thread context, the GCR
 * block or a memory-mapped CPC or GIC block. What is learned while choosing lives in a
 * register_state for one list operation, whereas the PC cache lasts as long as the context and
 * must be marked stale when the PC may have changed elsewhere. Single registers, read-modify-write
 * and context blocks build on the two list calls.
 */
#include "cores/mips/model/context.h"

#include "cores/mips/model/memory_mips.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "targets/register_naming.h"

#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

namespace reg = mips_memory::reg;

// Bits of the registers above and of Config3.
constexpr std::uint32_t status_cu1 = 1u << 29;
constexpr std::uint32_t status_mx = 1u << 24;
constexpr std::uint32_t config3_dspp = 1u << 10;
constexpr std::uint32_t config3_msap = 1u << 28;
constexpr std::uint32_t config3_vz = 1u << 23;
constexpr std::uint32_t config3_cmgcr = 1u << 29;
constexpr std::uint32_t config5_msaen = 1u << 27;
// A core whose Config5 reads as all ones without MSA being enabled.
constexpr std::uint32_t prid_config5_all_ones_quirk = 0x99;

// GCR offsets of the CPC and GIC base registers, and their enable bit.
constexpr std::uint32_t base_enable = 1;

// Texts of the failures.
constexpr const char* index_out_of_range = "Register Index out of range";
constexpr const char* no_accessor = "No accessor for reg index";

// Both ends are inclusive, so a single register has first equal to last.
struct category_range {
    std::uint32_t first;
    std::uint32_t last;
    int category;
};

// The ranges ascend and do not overlap. A category may own several of them, as drseg does, and
// there are gaps, for example from 7746 to 16383.
constexpr category_range category_ranges[] = {
    {0, 31, context::general},
    {32, 63, context::fpr},
    {64, 65, context::hi_lo},
    {66, 66, context::pc_register},
    {67, 71, context::fpu_control},
    {72, 327, context::cp0},
    {328, 334, context::dsp},
    {335, 366, context::fpr64},
    {367, 398, context::msa_vector},
    {399, 430, context::msa_control},
    {431, 686, context::guest_cp0},
    {687, 718, context::ejtag_tap},
    {719, 919, context::drseg},
    {920, 926, context::drseg_itcb},
    {927, 1050, context::drseg},
    {1051, 1064, context::dbu},
    {1065, 1079, context::dbu_drseg},
    {1080, 1288, context::gcr_global},
    {1289, 1305, context::gcr_core_local},
    {1306, 1436, context::gcr_debug},
    {1437, 1445, context::cpc_global_first},
    {1446, 1456, context::cpc_core_local_first},
    {1457, 4549, context::gic_shared},
    {4550, 7654, context::gic_vpe_local},
    {7655, 7655, context::ejtag_scratch},
    {7656, 7685, context::drseg},
    {7686, 7697, context::dbu_trace_funnel},
    {7698, 7713, context::dbu_drseg},
    {7714, 7745, context::tcb_data},
    {16384, 40959, context::range_4000},
    {40960, 41471, context::shadow_set},
    {41472, 41473, context::dbu_trace_funnel},
    {41474, 42497, context::cpc_global},
    {42498, 43521, context::cpc_core_local},
};

// Block placements: normal offset, core-other offset, first index, stride.
constexpr context::block_layout gcr_global_layout{0, 0, 1080, 8};
// Index 1291 lies (1291 - 1289) * 8 = 0x10 into the block, which is GCR offset 0x2010 normally and
// 0x4010 in core-other mode.
constexpr context::block_layout gcr_core_local_layout{0x2000, 0x4000, 1289, 8};
// Both offsets are equal, so core-other mode makes no difference to this block.
constexpr context::block_layout gcr_debug_layout{0x6000, 0x6000, 1306, 8};
constexpr context::block_layout cpc_global_layout{0, 0, 41474, 8};
constexpr context::block_layout cpc_core_local_layout{0x2000, 0x4000, 42498, 8};
constexpr context::block_layout gic_shared_layout{0, 0, 1457, 8};
// The stride is 4 here, not 8: index 4552 lies at 0x8008, or at 0xC008 in core-other mode.
constexpr context::block_layout gic_vpe_local_layout{0x8000, 0xC000, 4550, 4};
// Moves the first CPC numbering (categories 19 and 20) into the second.
constexpr std::uint32_t cpc_global_renumber = 40037;
// Index 1446 becomes 1446 + 41052 = 42498, the first index of cpc_core_local_layout; likewise 1437
// + 40037 = 41474 for the global block.
constexpr std::uint32_t cpc_core_local_renumber = 41052;

// A sub-list over entries [first, first + count) of a list, sharing its value buffer.
comms::register_list sub_list(const comms::register_list& list, std::size_t first,
                              std::size_t count) {
    // The distance between the two value pointers is the number of words taken by the entries
    // before first, and the remaining capacity shrinks by the same amount.
    const std::size_t offset =
        static_cast<std::size_t>(list.value_words(first) - list.value_words(0));
    // The write path hands the run on as const again; only read runs are written through.
    auto* values = const_cast<std::uint32_t*>(list.value_words(first));
    // Entries and values are borrowed, so the sub-list must not outlive the list. What an accessor
    // reads into it lands directly in the caller's buffer.
    return comms::register_list(&list.entry(first), count, values, list.value_capacity() - offset);
}

// Stores a value of at most 64 bits into entry i, truncated to the entry's size.
void store(comms::register_list& list, std::size_t i, std::uint64_t value) {
    const std::uint32_t size = list.entry(i).size;
    std::uint32_t* words = list.value_words(i);
    const std::uint32_t count = comms::value_words(size);
    // Clearing all words first leaves zeros above the 64 stored bits when the entry is wider than
    // 8 bytes.
    for (std::uint32_t w = 0; w < count; ++w) {
        words[w] = 0;
    }
    switch (size) {
    case 1:
        words[0] = static_cast<std::uint32_t>(value & 0xFFu);
        break;
    case 2:
        words[0] = static_cast<std::uint32_t>(value & 0xFFFFu);
        break;
    case 4:
        words[0] = static_cast<std::uint32_t>(value);
        break;
    default:
        words[0] = static_cast<std::uint32_t>(value);
        words[1] = static_cast<std::uint32_t>(value >> 32);
        break;
    }
}

// The low 64 bits of entry i's value.
std::uint64_t low64(const comms::register_list& list, std::size_t i) {
    const std::uint32_t size = list.entry(i).size;
    const std::uint32_t* words = list.value_words(i);
    switch (size) {
    case 1:
        return words[0] & 0xFFu;
    case 2:
        return words[0] & 0xFFFFu;
    case 4:
        return words[0];
    default:
        return words[0] | (static_cast<std::uint64_t>(words[1]) << 32);
    }
}

// A GCR register through the memory model, which answers -1 when the block cannot be reached:
// that is refused rather than passed on as a register value.
std::uint32_t checked_gcr(context::core_view& core, std::uint32_t thread,
                          std::uint32_t block_offset, std::uint32_t register_offset) {
    // The signed 64-bit result keeps the failure apart from every 32-bit register value: a
    // register of 0xFFFFFFFF arrives as 4294967295, not as -1.
    const std::int64_t value = core.read_gcr(thread, block_offset, register_offset);
    if (value < 0) {
        exceptions::raise_category_error(
            exceptions::code::command_fatal,
            zel::format_text("Failed to read GCR register 0x%x", block_offset + register_offset));
    }
    return static_cast<std::uint32_t>(value);
}

std::string thread_text(std::uint32_t thread) {
    return "Thread " + std::to_string(thread) + " is out of range";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Categories

int context::category_of(std::uint32_t index) noexcept {
    for (const auto& range : category_ranges) {
        if (index >= range.first && index <= range.last) {
            return range.category;
        }
    }
    // Reached for an index in a gap of the table, such as 8000, or above 43521.
    return no_category;
}

// ---------------------------------------------------------------------------------------------
// Accessors

context::regaccessor::~regaccessor() = default;

// Registers that are absent or disabled read as zero instead of failing, so a list that mixes them
// with present ones still succeeds.
void context::null_accessor::read(target_comms&, register_state&, std::uint32_t, std::uint32_t, int,
                                  comms::register_list& run) {
    for (std::size_t i = 0; i < run.size(); ++i) {
        std::uint32_t* words = run.value_words(i);
        const std::uint32_t count = comms::value_words(run.entry(i).size);
        for (std::uint32_t w = 0; w < count; ++w) {
            words[w] = 0;
        }
    }
}

// Writes to such registers are dropped without an error, to match their reading as zero.
void context::null_accessor::write(target_comms&, register_state&, std::uint32_t, std::uint32_t,
                                   int, const comms::register_list&) {}

void context::target_comms_accessor::read(target_comms& comms, register_state&,
                                          std::uint32_t thread, std::uint32_t, int,
                                          comms::register_list& run) {
    comms.read_register_list(thread, run);
}

void context::target_comms_accessor::write(target_comms& comms, register_state&,
                                           std::uint32_t thread, std::uint32_t, int,
                                           const comms::register_list& run) {
    comms.write_register_list(thread, run);
}

namespace {
// An explicitly given thread context wins over the bound one; -1 means that none was given.
// context_mips32::get_accessor looks up state.bound_tc before it hands out the per_tc accessor,
// and a context that is still negative here is refused before the cast to unsigned could turn it
// into a huge number.
std::uint32_t chosen_tc(const context::register_state& state, int tc) {
    const int chosen = tc != -1 ? tc : state.bound_tc;
    if (chosen < 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "No thread context bound to the thread");
    }
    return static_cast<std::uint32_t>(chosen);
}
} // namespace

void context::per_tc::read(target_comms& comms, register_state& state, std::uint32_t thread,
                           std::uint32_t, int tc, comms::register_list& run) {
    comms.read_tc_register_list(thread, chosen_tc(state, tc), run, 1);
}

void context::per_tc::write(target_comms& comms, register_state& state, std::uint32_t thread,
                            std::uint32_t, int tc, const comms::register_list& run) {
    comms.write_tc_register_list(thread, chosen_tc(state, tc), run);
}

void context::pc::read(target_comms& comms, register_state&, std::uint32_t thread, std::uint32_t,
                       int, comms::register_list& run) {
    check_thread(thread);
    // The cache answers only while it is not stale and mt_present() is false; otherwise the target
    // is asked every time.
    if (!owner_.core().mt_present() && !owner_.pc_stale_[thread]) {
        for (std::size_t i = 0; i < run.size(); ++i) {
            store(run, i, owner_.pc_cache_[thread]);
        }
        return;
    }
    comms.read_register_list(thread, run);
    // A list that names the PC several times in a row gives a run of several entries; the last one
    // stays in the cache.
    for (std::size_t i = 0; i < run.size(); ++i) {
        owner_.pc_cache_[thread] = low64(run, i);
    }
    // Cleared only after the target has answered, so a read that throws leaves the cache stale.
    owner_.pc_stale_[thread] = false;
}

void context::pc::write(target_comms& comms, register_state&, std::uint32_t thread, std::uint32_t,
                        int, const comms::register_list& run) {
    check_thread(thread);
    // The target is written before the cache. If the write throws, the cached value and its stale
    // flag stay as they were.
    comms.write_register_list(thread, run);
    for (std::size_t i = 0; i < run.size(); ++i) {
        owner_.pc_cache_[thread] = low64(run, i);
    }
    owner_.pc_stale_[thread] = false;
}

namespace {
// Refuses an index below the block's first one, because the unsigned subtraction would wrap to a
// huge offset. In the shared GIC layout, index 1460 gives (1460 - 1457) * 8 = 0x18.
std::uint32_t block_register_offset(std::uint32_t index, const context::block_layout& layout) {
    if (index < layout.first_index) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, no_accessor);
    }
    return (index - layout.first_index) * layout.stride;
}
} // namespace

void context::gcr::read(target_comms&, register_state&, std::uint32_t thread, std::uint32_t, int,
                        comms::register_list& run) {
    // The mode is a flag of the core view that core_other_scope switches, so the same index
    // reaches a different block inside such a scope.
    const std::uint32_t block =
        core_.core_other() ? layout_.core_other_offset : layout_.normal_offset;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const std::uint32_t offset = block_register_offset(run.entry(i).index, layout_);
        // A GCR register is one 32-bit word; a wider entry gets zeros above it.
        store(run, i, checked_gcr(core_, thread, block, offset));
    }
}

void context::gcr::write(target_comms&, register_state&, std::uint32_t thread, std::uint32_t, int,
                         const comms::register_list& run) {
    const std::uint32_t block =
        core_.core_other() ? layout_.core_other_offset : layout_.normal_offset;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const std::uint32_t offset = block_register_offset(run.entry(i).index, layout_);
        // Only the lowest word of the entry is written; the upper half of an 8-byte entry is
        // ignored.
        core_.write_gcr(thread, block, offset, run.value_words(i)[0]);
    }
}

// Brings both CPC numberings to the one the layouts start from. In the global block 1440 becomes
// 1440 + 40037 = 41477, while 41480 passes unchanged.
std::uint32_t context::cpc::block_index(std::uint32_t index) const {
    // Indexes 41473 and below are of the first numbering.
    return index <= 41473 ? index + renumber_ : index;
}

// Runs access while the block is mapped, whatever state the target left it in. If the enable bit
// of the cached base is clear, the block is mapped at fixed_base() for the duration and the old
// base is put back on success and on failure. If the bit is set, the block is used where it is and
// no base register is written.
template <typename Access>
void context::mapped_block::with_enabled_base(register_state& state, std::uint32_t thread,
                                              Access&& access) {
    // category_present loads the CPC or GIC base into the state before get_accessor hands out the
    // block's accessor, so the lookup has to come first.
    std::uint32_t& base = cached_base(state);
    const std::uint32_t old_base = base;
    const bool enable_here = (base & base_enable) == 0;
    if (enable_here) {
        base = fixed_base();
        core_.write_gcr(thread, 0, base_gcr_offset(), fixed_base() | base_enable);
    }
    try {
        // The enable bit is not part of the address. With a base of 0x1BDE0001 the block starts at
        // 0x1BDE0000, and the core-local CPC registers follow at 0x1BDE2000, or at 0x1BDE4000 in
        // core-other mode.
        access(static_cast<std::uint64_t>(base & ~base_enable) +
               (core_.core_other() ? layout_.core_other_offset : layout_.normal_offset));
    } catch (...) {
        if (enable_here) {
            // The cached base goes back before the register write, so the state holds the old
            // value even if that write throws too.
            base = old_base;
            try {
                core_.write_gcr(thread, 0, base_gcr_offset(), old_base);
            } catch (const std::exception& e) {
                // The access failure is the one the caller needs to see.
                log_message(core_.soc_number(), core_.core_number(), server_log_level::error,
                            "mapped_block", "Restoring a block base failed: %s\n", e.what());
            }
        }
        throw;
    }
    if (enable_here) {
        // On this path the access has succeeded, so a failure to restore the base is passed to the
        // caller instead of only being logged.
        core_.write_gcr(thread, 0, base_gcr_offset(), old_base);
        // The register holds its old value again; a later run enables it afresh.
        base = old_base;
    }
}

void context::mapped_block::read(target_comms&, register_state& state, std::uint32_t thread,
                                 std::uint32_t, int, comms::register_list& run) {
    // The whole run shares one mapping, so the base register is switched at most once per run and
    // not once per register.
    with_enabled_base(state, thread, [&](std::uint64_t block_address) {
        for (std::size_t i = 0; i < run.size(); ++i) {
            const std::uint64_t address =
                block_address + block_register_offset(block_index(run.entry(i).index), layout_);
            // An 8-byte entry takes two 32-bit accesses only where split_wide() asks for it.
            // Otherwise the low word alone is read and the upper half is stored as zero.
            const bool two_words = split_wide() && run.entry(i).size == 8;
            std::uint64_t value = 0;
            for (std::uint32_t w = 0; w < (two_words ? 2u : 1u); ++w) {
                std::uint32_t word = 0;
                if (!core_.read_phys32(thread, address + 4u * w, word)) {
                    exceptions::raise_category_error(
                        exceptions::code::command_fatal,
                        zel::format_text("Failed to read physical address "
                                         "0x%08llx",
                                         static_cast<unsigned long long>(address + 4u * w)));
                }
                // The word at the lower address is the less significant one: 0x11111111 at +0 and
                // 0x22222222 at +4 give 0x2222222211111111.
                value |= static_cast<std::uint64_t>(word) << (32 * w);
            }
            store(run, i, value);
        }
    });
}

void context::mapped_block::write(target_comms&, register_state& state, std::uint32_t thread,
                                  std::uint32_t, int, const comms::register_list& run) {
    with_enabled_base(state, thread, [&](std::uint64_t block_address) {
        for (std::size_t i = 0; i < run.size(); ++i) {
            const std::uint64_t address =
                block_address + block_register_offset(block_index(run.entry(i).index), layout_);
            // Without the split, only the low word of an 8-byte value reaches the target.
            const bool two_words = split_wide() && run.entry(i).size == 8;
            for (std::uint32_t w = 0; w < (two_words ? 2u : 1u); ++w) {
                // Registers written before a failing one keep their new values. The exception
                // passes through with_enabled_base, which restores a base it had switched.
                if (!core_.write_phys32(thread, address + 4u * w, run.value_words(i)[w])) {
                    exceptions::raise_category_error(
                        exceptions::code::command_fatal,
                        zel::format_text("Failed to write physical address "
                                         "0x%08llx",
                                         static_cast<unsigned long long>(address + 4u * w)));
                }
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// context

context::context(std::unique_ptr<core_view> core, std::shared_ptr<target_comms> comms)
    : core_(std::move(core)), comms_(std::move(comms)) {
    // Checked once here, so the other methods use both pointers without a null test.
    if (!core_ || !comms_) {
        throw std::invalid_argument("A register context needs a core and its comms");
    }
    // Each thread starts out stale, so its first PC read asks the target and does not return
    // pc_unknown.
    pc_cache_.fill(pc_unknown);
    pc_stale_.fill(true);
}

context::~context() = default;

// Thread numbers index the PC arrays directly, so this check has to come before any access to
// pc_cache_ or pc_stale_.
void context::check_thread(std::uint32_t thread) {
    if (thread >= max_threads) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, thread_text(thread));
    }
}

void context::mark_pc_stale(std::uint32_t thread) {
    check_thread(thread);
    pc_stale_[thread] = true;
}

namespace {

// Hands `handle` each run of neighbouring list entries that one accessor serves, in list order.
template <typename Lookup, typename Handle>
void for_each_accessor_run(const comms::register_list& list, Lookup&& lookup, Handle&& handle) {
    using accessor_type = std::remove_reference_t<decltype(lookup(std::uint32_t{0}))>;
    // Runs are split where the accessor's address changes, not where the category does, so general
    // and cp0 registers can share one request. For accessors A A B A the handler gets (A, 0, 2),
    // (B, 2, 1) and (A, 3, 1); entries are not regrouped, which keeps the order of accesses.
    accessor_type* current = nullptr;
    std::size_t first = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The entry that ends a run is looked up before that run is handled. Presence checks made
        // in this lookup therefore see the target as it was before the run is written.
        accessor_type* accessor = &lookup(list.entry(i).index);
        if (current != nullptr && accessor != current) {
            handle(*current, first, i - first);
            first = i;
        }
        current = accessor;
    }
    // The last run has no successor to close it. An empty list never sets current, so handle is
    // not called at all.
    if (current != nullptr) {
        handle(*current, first, list.size() - first);
    }
}

} // namespace

void context::read_register_list(std::uint32_t thread, std::uint32_t unit, int tc,
                                 comms::register_list& list, bool use_accessors) {
    check_thread(thread);
    // Without accessors the list goes to the comms as it stands, with no presence check, PC cache
    // or block mapping.
    if (!use_accessors) {
        comms_->read_register_list(thread, list);
        return;
    }
    // The state is new for each call, so presence flags, block bases and thread contexts learned
    // for one list are not carried over to the next, by which time the target may have changed
    // them.
    register_state state;
    for_each_accessor_run(
        list,
        [&](std::uint32_t index) -> regaccessor& { return get_accessor(state, thread, tc, index); },
        [&](regaccessor& accessor, std::size_t first, std::size_t count) {
            auto run = sub_list(list, first, count);
            accessor.read(*comms_, state, thread, unit, tc, run);
        });
}

void context::write_register_list(std::uint32_t thread, std::uint32_t unit, int tc,
                                  const comms::register_list& list, bool use_accessors) {
    check_thread(thread);
    if (!use_accessors) {
        comms_->write_register_list(thread, list);
        return;
    }
    register_state state;
    for_each_accessor_run(
        list,
        [&](std::uint32_t index) -> regaccessor& { return get_accessor(state, thread, tc, index); },
        [&](regaccessor& accessor, std::size_t first, std::size_t count) {
            // The sub-list carries the caller's values, and the accessor takes it as const, so the
            // const list is not modified through it.
            accessor.write(*comms_, state, thread, unit, tc, sub_list(list, first, count));
        });
}

integer_variant context::read_register(std::uint32_t thread, std::uint32_t unit, int tc,
                                       std::uint32_t index) {
    // The size comes from the core's register ABI, so callers pass only the index.
    const comms::register_entry entry{index, targets::register_size(core_->register_abi(), index)};
    std::uint32_t values[4] = {0, 0, 0, 0};
    comms::register_list list(&entry, 1, values, 4);
    // Going through the accessors means that an absent register gives zero here and not an error.
    read_register_list(thread, unit, tc, list, true);
    return list.value(0);
}

void context::write_register(std::uint32_t thread, std::uint32_t unit, int tc, std::uint32_t index,
                             const integer_variant& value) {
    const comms::register_entry entry{index, targets::register_size(core_->register_abi(), index)};
    std::uint32_t values[4] = {0, 0, 0, 0};
    comms::register_list list(&entry, 1, values, 4);
    list.set_value(0, value);
    write_register_list(thread, unit, tc, list, true);
}

void context::read_mod_write_registers(std::uint32_t thread, std::uint32_t unit, int tc,
                                       std::uint32_t flags, std::uint64_t operand,
                                       std::uint64_t mask, comms::register_list& list,
                                       comms::register_list& result, bool use_accessors) {
    // flags packs three fields: bits 24 and up hold the operation (0 replaces, 1 adds, 2 is
    // exclusive or), bits 8 to 15 ask for a read-back after the write, and bits 0 to 7 ask for the
    // old values to be restored at the end. For example, 0x01000100 adds and then reads back.
    const std::uint32_t operation = flags >> 24;
    if (operation > 2) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "Invalid register read-modify-write operation " +
                                             std::to_string(operation));
    }
    // Results are stored by position, so both lists must agree entry by entry in index and size.
    // The checks come before the first target access, so a mismatch changes nothing.
    if (result.size() != list.size()) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "Register result list does not match the list");
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list.entry(i).index != result.entry(i).index ||
            list.entry(i).size != result.entry(i).size) {
            exceptions::raise_category_error(exceptions::code::bad_parameter,
                                             "Register result list does not match the list");
        }
    }

    // From here on list holds the old values, which the caller gets back and which the optional
    // restore at the end writes again.
    read_register_list(thread, unit, tc, list, use_accessors);

    // 128-bit arithmetic on four words, least significant first.
    const std::uint32_t operand_words[4] = {static_cast<std::uint32_t>(operand),
                                            static_cast<std::uint32_t>(operand >> 32), 0, 0};
    // The mask covers the low 64 bits. Its two zero words keep the upper half of a 16-byte
    // register unchanged, even when an addition carries into it.
    const std::uint32_t mask_words[4] = {static_cast<std::uint32_t>(mask),
                                         static_cast<std::uint32_t>(mask >> 32), 0, 0};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::uint32_t size = list.entry(i).size;
        const std::uint32_t count = comms::value_words(size);
        std::uint32_t old_words[4] = {0, 0, 0, 0};
        for (std::uint32_t w = 0; w < count; ++w) {
            old_words[w] = list.value_words(i)[w];
        }
        std::uint32_t f[4];
        std::uint64_t carry = 0;
        for (int w = 0; w < 4; ++w) {
            switch (operation) {
            case 0:
                f[w] = operand_words[w];
                break;
            case 1: {
                // The sum is taken in 64 bits so that the carry survives: 0xFFFFFFFF plus 1 leaves
                // 0 in this word and adds 1 to the next.
                const std::uint64_t sum = std::uint64_t{old_words[w]} + operand_words[w] + carry;
                f[w] = static_cast<std::uint32_t>(sum);
                carry = sum >> 32;
                break;
            }
            default:
                f[w] = old_words[w] ^ operand_words[w];
                break;
            }
        }
        std::uint32_t* out = result.value_words(i);
        for (std::uint32_t w = 0; w < count; ++w) {
            // Bits outside the mask keep their old value, but the arithmetic itself runs on the
            // unmasked value. Old 0xFF plus operand 1 under mask 0x0F gives (0xFF & 0xF0) | (0x100
            // & 0x0F) = 0xF0.
            out[w] = (old_words[w] & ~mask_words[w]) | (f[w] & mask_words[w]);
        }
        // A carry out of a small register is cut off: 0xFF plus 1 in one byte under a full mask
        // gives 0x00.
        if (size == 1) {
            out[0] &= 0xFFu;
        } else if (size == 2) {
            out[0] &= 0xFFFFu;
        }
    }

    // The order matters: write, read back, restore. A read-back after the restore would return the
    // old values in result.
    write_register_list(thread, unit, tc, result, use_accessors);
    if (((flags >> 8) & 0xFFu) != 0) {
        read_register_list(thread, unit, tc, result, use_accessors);
    }
    // The restore leaves result alone, so the caller still sees the new values while the target
    // holds the old ones again.
    if ((flags & 0xFFu) != 0) {
        write_register_list(thread, unit, tc, list, use_accessors);
    }
}

bool context::context_block(std::uint32_t thread, std::uint32_t unit, int tc, std::uint8_t* buffer,
                            std::size_t buffer_size, std::uint32_t block_kind,
                            std::uint32_t block_selector, bool read) {
    const std::uint32_t abi = core_->register_abi();
    std::string name;
    targets::context_register_list registers;
    // Any standard exception from the two lookups becomes context_not_available, so a block that
    // cannot be resolved is reported differently from a failed register access.
    try {
        name = targets::context_name(abi, block_kind, block_selector);
        registers = targets::context_registers(abi, name);
    } catch (const std::exception& e) {
        throw exceptions::context_not_available(e.what());
    }
    log_message(core_->soc_number(), core_->core_number(), server_log_level::info, "context_block",
                "%s of %s\n", read ? "read" : "write", name.c_str());
    const bool big_endian = core_->big_endian();

    // Only the registers that fit the buffer whole are moved.
    std::vector<comms::register_entry> entries;
    std::size_t bytes = 0;
    std::size_t words = 0;
    // Stops at the first register that does not fit, even if a later one is smaller, so the buffer
    // holds an unbroken leading part of the block. With 4-byte registers and a 10-byte buffer, two
    // registers are moved and the last two bytes stay untouched.
    for (const auto& r : registers) {
        if (comms::value_words(r.second) == 0 || bytes + r.second > buffer_size) {
            break;
        }
        entries.push_back({r.first, r.second});
        bytes += r.second;
        words += comms::value_words(r.second);
    }
    // A buffer too small for the first register is a success that moves nothing. As this comes
    // before the null check, a null buffer of size 0 is accepted.
    if (entries.empty()) {
        return true;
    }
    if (buffer == nullptr) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, "No context buffer");
    }
    // The words must start at zero, because the write path below builds each value by OR-ing bytes
    // into them.
    std::vector<std::uint32_t> values(words, 0);
    comms::register_list list(entries, values);

    // Each value in the target's byte order over its size.
    auto byte_of = [](const std::uint32_t* w, std::uint32_t k) {
        return static_cast<std::uint8_t>(w[k / 4] >> (8 * (k % 4)));
    };
    if (read) {
        read_register_list(thread, unit, tc, list, true);
        std::uint8_t* out = buffer;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::uint32_t size = list.entry(i).size;
            const std::uint32_t* w = list.value_words(i);
            for (std::uint32_t k = 0; k < size; ++k) {
                // byte_of counts from the least significant byte. The 4-byte value 0x11223344 goes
                // out as 11 22 33 44 for a big-endian target and as 44 33 22 11 for a
                // little-endian one.
                out[k] = byte_of(w, big_endian ? size - 1 - k : k);
            }
            out += size;
        }
        return true;
    }
    const std::uint8_t* in = buffer;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::uint32_t size = list.entry(i).size;
        std::uint32_t* w = list.value_words(i);
        for (std::uint32_t k = 0; k < size; ++k) {
            const std::uint32_t significance = big_endian ? size - 1 - k : k;
            // For big-endian bytes 11 22 33 44 the first has significance 3 and is shifted by 24,
            // which rebuilds 0x11223344.
            w[significance / 4] |= static_cast<std::uint32_t>(in[k]) << (8 * (significance % 4));
        }
        in += size;
    }
    write_register_list(thread, unit, tc, list, true);
    return true;
}

// ---------------------------------------------------------------------------------------------
// context_mips

context_mips::context_mips(std::unique_ptr<core_view> core, std::shared_ptr<target_comms> comms)
    : context(std::move(core), std::move(comms)), pc_(*this),
      gcr_global_(this->core(), gcr_global_layout),
      gcr_core_local_(this->core(), gcr_core_local_layout),
      gcr_debug_(this->core(), gcr_debug_layout),
      cpc_global_(this->core(), cpc_global_layout, cpc_global_renumber),
      cpc_core_local_(this->core(), cpc_core_local_layout, cpc_core_local_renumber),
      gic_shared_(this->core(), gic_shared_layout),
      gic_vpe_local_(this->core(), gic_vpe_local_layout) {}

context_mips::~context_mips() = default;

// Tells whether the registers of a category exist and are enabled at the moment; on false,
// context_mips32 picks the null accessor. For CPC and GIC categories it also loads the block's
// base into the state, which the mapped accessors depend on.
bool context_mips::category_present(register_state& state, std::uint32_t thread, int category) {
    core_view& view = core();
    const std::uint32_t config3 = view.config(3);
    // This starts a nested list read with a state of its own. A register read here must not belong
    // to a category whose check needs that same register, or the lookup would recurse without end.
    auto read32 = [&](std::uint32_t index) {
        return read_register(thread, 0, -1, index).to_uint32();
    };
    // Evaluates once per state where the state keeps a flag.
    auto cached = [&](presence flag, auto&& evaluate) {
        if (state.present[flag] == not_evaluated) {
            state.present[flag] = evaluate() ? 1 : 0;
        }
        return state.present[flag] == 1;
    };
    // The Config3 bit is tested first, so cmgcr_base is read only on cores that announce it. A
    // base of zero counts as absent.
    auto cm_present = [&] {
        return (config3 & config3_cmgcr) != 0 && read32(reg::cmgcr_base) != 0;
    };

    switch (category) {
    case fpr:
    case fpu_control:
    case fpr64:
        // CU1 is an enable bit, so with it clear the floating-point registers read as zero even on
        // a core that has them.
        return cached(fpu_present, [&] { return (read32(reg::status) & status_cu1) != 0; });
    case dsp:
        return cached(dsp_present, [&] {
            return (config3 & config3_dspp) != 0 && (read32(reg::status) & status_mx) != 0;
        });
    case msa_vector:
    case msa_control:
        return cached(msa_present, [&] {
            if ((config3 & config3_msap) == 0) {
                return false;
            }
            const std::uint32_t config5 = read32(reg::config5);
            // A Config5 of all ones is not taken at face value; bits 8 to 15 of the processor id
            // decide instead. An id of 0x00019900 yields 0x99 and counts as having no MSA, while
            // other values count as having it.
            if (config5 == 0xFFFFFFFFu) {
                return ((view.prid() >> 8) & 0xFFu) != prid_config5_all_ones_quirk;
            }
            return (config5 & config5_msaen) != 0;
        });
    case guest_cp0:
        return cached(guest_present, [&] { return (config3 & config3_vz) != 0; });
    case gcr_global:
    case gcr_core_local:
    case gcr_debug:
        return cm_present();
    case cpc_global_first:
    case cpc_core_local_first:
    case cpc_global:
    case cpc_core_local:
        if (!cm_present()) {
            return false;
        }
        // Zero stands for a base not read yet; once a non-zero value is stored, the later entries
        // of the same list use it without another read.
        if (state.cpc_base == 0) {
            state.cpc_base = checked_gcr(view, thread, 0, 0x88);
        }
        return true;
    case gic_shared:
    case gic_vpe_local:
        if (!cm_present()) {
            return false;
        }
        if (state.gic_base == 0) {
            state.gic_base = checked_gcr(view, thread, 0, 0x80);
        }
        return true;
    // These categories are reported absent on every core, so their registers read as zero and
    // ignore writes.
    case dbu:
    case dbu_trace_funnel:
        return false;
    case shadow_set:
        // Bits 26 to 29 of SRSCtl hold the highest shadow set number; zero means that there is
        // only the normal register set.
        return cached(shadow_present, [&] { return ((read32(reg::srs_ctl) >> 26) & 0xFu) != 0; });
    default:
        break;
    }
    // The other known categories need no check. The test relies on cpc_core_local having the
    // highest category number, so a category added above it is refused until this bound moves.
    if (category >= 0 && category <= cpc_core_local) {
        return true;
    }
    log_message(view.soc_number(), view.core_number(), server_log_level::error,
                "is_reg_category_enabled", "%s\n", index_out_of_range);
    exceptions::raise_category_error(exceptions::code::bad_parameter, index_out_of_range);
}

// ---------------------------------------------------------------------------------------------
// context_mips32

context_mips32::context_mips32(std::unique_ptr<core_view> core, std::shared_ptr<target_comms> comms)
    : context_mips(std::move(core), std::move(comms)) {}

context_mips32::~context_mips32() = default;

void context_mips32::invalidate_pc(std::uint32_t thread) {
    mark_pc_stale(thread);
}

context::regaccessor& context_mips32::get_accessor(register_state& state, std::uint32_t thread,
                                                   int tc, std::uint32_t index) {
    const int c = category_of(index);
    // Presence is settled before anything else, so an absent register never causes a thread
    // context lookup.
    if (!category_present(state, thread, c)) {
        return null_;
    }
    switch (c) {
    case general:
    case fpr:
    case hi_lo:
    case pc_register:
    case fpu_control:
    case cp0:
    case dsp:
    case fpr64:
    case shadow_set:
        // The categories above are the ones that can differ between thread contexts, so only they
        // need to know which context is meant.
        if (core().mt_present()) {
            if (state.current_tc == -1) {
                const comms::register_entry entry{
                    reg::tc_bind, targets::register_size(core().register_abi(), reg::tc_bind)};
                std::uint32_t values[4] = {0, 0, 0, 0};
                comms::register_list list(&entry, 1, values, 4);
                // Read straight from the comms: tc_bind is itself a CP0 register, so read_register
                // would come back to this point with a new state and recurse without end.
                comms()->read_register_list(thread, list);
                // TCBind holds the number of the current thread context in bits 21 to 28, so
                // 0x00600000 gives 3.
                state.current_tc = static_cast<int>((values[0] >> 21) & 0xFFu);
            }
            if (state.bound_tc == -1) {
                state.bound_tc = core().bound_tc(thread);
            }
            // The detour is needed only when the wanted context is not the current one, whose
            // registers are reached the ordinary way. With current context 0, tc 2 goes through
            // per_tc_ and tc 0 does not. If tc is -1 and nothing is bound, the ordinary registers
            // are used.
            if ((tc == -1 && state.bound_tc != -1 && state.bound_tc != state.current_tc) ||
                (tc != -1 && tc != state.current_tc)) {
                return per_tc_;
            }
        }
        // The PC gets its cache only on this path; the PC of another thread context has gone to
        // per_tc_ above and leaves pc_cache_ alone.
        return c == pc_register ? static_cast<regaccessor&>(pc_) : comms_accessor_;
    case dbu:
    case dbu_trace_funnel:
        return null_;
    default:
        break;
    }
    // Categories without a block of their own, such as ejtag_tap or drseg, go over the comms link.
    regaccessor* block = block_accessor(c);
    return block != nullptr ? *block : comms_accessor_;
}

// Both CPC numberings map to the same accessor, so neighbouring entries of either can form one
// run; cpc::block_index sorts out the numbering for each entry.
context::regaccessor* context_mips::block_accessor(int category) {
    switch (category) {
    case gcr_global:
        return &gcr_global_;
    case gcr_core_local:
        return &gcr_core_local_;
    case gcr_debug:
        return &gcr_debug_;
    case cpc_global_first:
    case cpc_global:
        return &cpc_global_;
    case cpc_core_local_first:
    case cpc_core_local:
        return &cpc_core_local_;
    case gic_shared:
        return &gic_shared_;
    case gic_vpe_local:
        return &gic_vpe_local_;
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// context_mipscm

context_mipscm::context_mipscm(std::unique_ptr<core_view> core, std::shared_ptr<target_comms> comms)
    : context_mips(std::move(core), std::move(comms)) {}

context_mipscm::~context_mipscm() = default;

context::regaccessor& context_mipscm::get_accessor(register_state&, std::uint32_t, int,
                                                   std::uint32_t index) {
    const int c = category_of(index);
    // Three categories reach the target through this context. Other known registers read as zero
    // and ignore writes without a presence check, while an index outside the table is an error.
    switch (c) {
    case ejtag_tap:
    case ejtag_scratch:
    case tcb_data:
        return comms_accessor_;
    case no_category:
        log_message(core().soc_number(), core().core_number(), server_log_level::error,
                    "get_accessor", "No accessor for reg index %u\n", index);
        exceptions::raise_category_error(exceptions::code::bad_parameter, no_accessor);
    default:
        return null_;
    }
}

// ---------------------------------------------------------------------------------------------
// core_other_scope

core_other_scope::~core_other_scope() {
    if (owner_ == nullptr) {
        return;
    }
    try {
        close();
    } catch (const std::exception& e) {
        log_message(owner_->core().soc_number(), owner_->core().core_number(),
                    server_log_level::error, "~core_other_scope",
                    "Leaving core-other mode failed: %s\n", e.what());
        owner_ = nullptr;
    }
}

// Switches the owner's core to core-other mode, in which the block accessors use their core-other
// offsets until close. Scopes do not nest: a scope that is already open is closed first, even for
// the same owner.
void core_other_scope::open(context_mips& owner, std::uint32_t thread, std::uint32_t kind,
                            std::uint32_t core_number, std::uint32_t vpe) {
    if (owner_ != nullptr) {
        close();
    }
    // Kind 2 also selects the target VPE in the GIC, counting two per core: core 1 with vpe 1
    // gives 2 * 1 + 1 = 3. The write comes before the mode switch, since afterwards a register of
    // the local GIC block would be addressed at 0xC000 instead of 0x8000.
    if (kind == 2) {
        owner.write_register(thread, 0, -1, reg::gic_vl_other_address,
                             integer_variant(2 * core_number + vpe));
    }
    owner.core().set_core_other(true);
    // Set after the steps that may throw, so an open that fails does not leave this scope marked
    // as open.
    owner_ = &owner;
    thread_ = thread;
    kind_ = kind;
}

void core_other_scope::close() {
    if (owner_ == nullptr) {
        return;
    }
    context_mips& owner = *owner_;
    owner_ = nullptr;
    // The mode is left first, in reverse order to open, so that the zero below goes through the
    // normal block offset again.
    owner.core().set_core_other(false);
    if (kind_ == 2) {
        owner.write_register(thread_, 0, -1, reg::gic_vl_other_address, integer_variant(0u));
    }
}
