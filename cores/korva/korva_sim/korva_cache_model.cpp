/*
 * Tracks a core's two caches and keeps their lines in step with memory. A refresh finds the sizes
 * while all threads are stopped, decodes the MMU mode, then loads the partitions of caches that
 * became enabled or, in bypass, resets both cache states. Line refills, locked-line accesses and
 * thread flushes work from that state, so a refresh has to come first. They share one geometry: a
 * line's number is set + way * lines_per_way, which indexes the tag RAM in steps of 4 bytes and
 * the line RAM in steps of 64.
 */
#include "cores/korva/korva_sim/korva_cache_model.h"

#include "cores/framework/memory/invalidate_all.h"
#include "cores/korva/korva_sim/memory_types.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <vector>

namespace korva_sim {

namespace {

constexpr int info_level = 20;
constexpr int warning_level = 30;
constexpr int error_level = 40;

constexpr std::uint32_t line_mask = korva_cache_model::line_size - 1;
constexpr std::uint32_t line_shift = 6;
constexpr std::uint32_t size_unit = 16;
constexpr std::uint32_t min_size_count = 256;
constexpr std::uint32_t tag_valid = 1u;
// The low three bits of a tag word carry no address bits, so they are masked off before a tag is
// compared or turned back into an address.
constexpr std::uint32_t tag_low_bits = 7u;
// A cache this size or smaller has a tag shift of 3; each doubling adds one.
constexpr std::uint32_t smallest_tag_shift_size = 4096;
constexpr std::uint32_t smallest_tag_shift = 3;
// Partition registers count offsets and masks in sixteenths of a way.
constexpr std::uint32_t partition_units = 16;

constexpr std::uint32_t instruction_locked_start = 0x84000000u;
constexpr std::uint32_t data_locked_start = 0x86000000u;
constexpr std::uint32_t locked_view_end = 0x88000000u;
// The low bits of a locked-line address that index the thread's locked lines.
constexpr std::uint32_t locked_offset_mask = 0x00FFFFFFu;
// The low 12 bits of a locked base register are dropped, which leaves a base aligned to 4 KiB.
constexpr std::uint32_t locked_base_mask = ~0xFFFu;
constexpr std::uint32_t thread_register_stride = 8;

constexpr std::uint32_t flush_register_1 = 0x04830038u;
constexpr std::uint32_t flush_register_2 = 0x04830040u;
constexpr std::uint32_t thread_flush_register = 0x04830050u;
constexpr std::uint32_t flush_local = 16;
constexpr std::uint32_t flush_global = 24;

// Index 0 is 4096 bytes and each step doubles it, up to 131072 at index 5; a 0 leaves the cache
// without sets.
constexpr std::uint32_t large_sizes[8] = {4096, 8192, 16384, 32768, 65536, 131072, 0, 0};
// The small-size table has six sizes; the indices beyond it name no cache.
constexpr std::uint32_t small_sizes[8] = {64, 128, 256, 512, 1024, 2048, 0, 0};

// Indexed by the mode value, so the order has to follow mmu_on = 0 and mmu_enhanced_bypass = 1.
const char* const mode_names[] = {"on", "enhanced_bypass", "bypass"};
const char* const mode_change_format = "  MMU state change : old=%s new=%s";
const char* const postpone_text =
    "Cannot discover cache sizes when thread(s) are running, postpone discover";
const char* const discovered_format = "      %u size (discovered) = %s";
const char* const cache_unidentified_format = "Unable to identify %s size";
const char* const enabled_format = "    %u enabled reading partition information";
const char* const partition_format = "    thread %d - partition local=(offset=0x%04x,mask=0x%04x) "
                                     "global=(offset=0x%04x,mask=0x%04x)";
const char* const locked_updated_format = "<%u Locked line updated:%u {0x%08x}>";
const char* const not_updated_format = "Locked %u Cacheline %u at 0x%08x not updated";
const char* const no_flush_text = "Error: This flushing mechanism is only valid on korva2";

const char* mode_name(std::uint32_t mode) {
    return mode < 3 ? mode_names[mode] : "unknown";
}

// The end is exclusive and 64 bits wide, so a range may reach up to 2^32 without its end wrapping
// to 0.
bool in(std::uint32_t address, std::uint64_t start, std::uint64_t end) {
    return address >= start && address < end;
}

std::uint32_t partition_field(std::uint32_t word, std::uint32_t shift) {
    return (word >> shift) & 0xFu;
}

} // namespace

// Sets only what tells this cache from the other; size, partitions and flags keep their defaults.
// The result therefore serves both as the initial state and as the one refresh falls back to in
// bypass mode.
cache_state cache_state::data_cache() {
    cache_state s;
    s.kind = 1;
    s.line_flush_base = 0x04400000u;
    s.config_register = 0x04830018u;
    s.partition_register_base = 0x04830200u;
    s.locked_base_register = 0x048306C0u;
    s.locked_start = data_locked_start;
    s.locked_end = locked_view_end;
    s.tag_ram_type = 10;
    s.lru_ram_type = 11;
    return s;
}

cache_state cache_state::instruction_cache() {
    cache_state s;
    s.kind = 0;
    s.line_flush_base = 0x04500000u;
    s.config_register = 0x04830020u;
    s.partition_register_base = 0x04830220u;
    s.locked_base_register = 0x04830680u;
    s.locked_start = instruction_locked_start;
    // The instruction view ends where the data view starts, which lets in_locked_range test both
    // as one span.
    s.locked_end = data_locked_start;
    s.tag_ram_type = 14;
    s.lru_ram_type = 15;
    return s;
}

korva_cache_model::korva_cache_model(cache_target& target, std::uint32_t mmu_register)
    : target_(target), mmu_register_(mmu_register) {}

// Discovery comes first because read_partition scales its fields by lines_per_way. The mode is
// read next, since a hashed_index override may look at the word that read_mmu_mode stores. mode_
// is replaced only after the comparison that logs a change, and after_refresh runs last, with the
// new mode in place.
void korva_cache_model::refresh() {
    discover();
    const std::uint32_t mode = read_mmu_mode();
    if (mode != mode_) {
        target_.log(info_level,
                    zel::format_text(mode_change_format, mode_name(mode_), mode_name(mode)));
    }
    if (mode != mmu_bypass) {
        read_partitions(data_);
        read_partitions(instruction_);
    } else {
        // The fresh states have discovered and enabled cleared, so the next discovery measures the
        // sizes again and a later enabling reads the partitions anew.
        data_ = cache_state::data_cache();
        instruction_ = cache_state::instruction_cache();
    }
    mode_ = mode;
    after_refresh();
}

// Low bits of 7 mean on, 4 and 6 mean enhanced bypass, and everything else, 5 included, is bypass.
// The whole word is kept because derived models take further flags from it through mmu_word().
std::uint32_t korva_cache_model::read_mmu_mode() {
    mmu_word_ = target_.read_word(0, mmu_register_, plain_memory);
    if ((mmu_word_ & 7u) == 7u) {
        return mmu_on;
    }
    if ((mmu_word_ & 4u) != 0 && (mmu_word_ & 1u) == 0) {
        return mmu_enhanced_bypass;
    }
    return mmu_bypass;
}

void korva_cache_model::discover() {
    // With both sizes known there is nothing to postpone.
    if (instruction_.discovered && data_.discovered) {
        return;
    }
    // Until a refresh finds every thread stopped, an unmeasured cache keeps lines_per_way at 0,
    // and the line operations return early on that.
    if (!target_.all_stopped()) {
        target_.log(info_level, postpone_text);
        return;
    }
    discover_size(instruction_);
    discover_size(data_);
}

// A size of 0 also marks the cache discovered, so it is not measured again until bypass resets the
// state. Example with four ways: 32768 bytes give 32768 / 64 / 4 = 128 lines per way, and the
// three halvings down to 4096 raise the tag shift from 3 to 6.
void korva_cache_model::discover_size(cache_state& cache) {
    if (cache.discovered) {
        return;
    }
    const std::uint32_t size = size_of(cache);
    if (size != 0) {
        target_.log(info_level,
                    zel::format_text(discovered_format, cache.kind, zel::size_text(size).c_str()));
    }
    cache.size = size;
    cache.lines_per_way = size / line_size / ways();
    std::uint32_t shift = smallest_tag_shift;
    for (std::uint32_t s = size; s > smallest_tag_shift_size; s /= 2) {
        ++shift;
    }
    cache.tag_shift = shift;
    cache.discovered = true;
}

std::uint32_t korva_cache_model::size_of(cache_state& cache) {
    const std::optional<std::uint32_t> units = target_.memory_units(cache.tag_ram_type);
    // Fewer than 256 units count as unidentified, just like an extent that cannot be measured; 256
    // units give 4096 bytes.
    if (units && *units >= min_size_count) {
        return *units * size_unit;
    }
    target_.log(info_level,
                zel::format_text(cache_unidentified_format, cache.kind == 1 ? "dcache" : "icache"));
    return 0;
}

// The data cache has its index in bits 16 to 18 and its small-size flag in bit 26, the instruction
// cache in bits 13 to 15 and bit 25. For data, 0x00030000 picks index 3 of the large table, 32768
// bytes, while 0x04030000 picks 512 from the small one.
std::uint32_t korva_cache_model::configured_size(std::uint32_t word, bool data) {
    const std::uint32_t index = (word >> (data ? 16 : 13)) & 7u;
    const bool small = ((word >> (data ? 26 : 25)) & 1u) != 0;
    return small ? small_sizes[index] : large_sizes[index];
}

// The partition registers are read only on the step from disabled to enabled; while the cache
// stays enabled, the stored partitions remain in use.
void korva_cache_model::read_partitions(cache_state& cache) {
    const bool was_enabled = cache.enabled;
    const bool enabled = target_.read_word(0, cache.config_register, plain_memory) != 0;
    if (enabled && !was_enabled) {
        target_.log(info_level, zel::format_text(enabled_format, cache.kind));
        // The partition arrays have room for cache_threads entries, so further threads of the
        // target are left out.
        const std::uint32_t threads = std::min(target_.thread_count(), cache_threads);
        for (std::uint32_t t = 0; t < threads; ++t) {
            read_partition(cache, t);
        }
        cache.hashed = hashed_index(cache);
    }
    cache.enabled = enabled;
}

// Scales the four 4-bit fields to sets and fills the mask's low bits so that a partition covers
// whole units. With 128 lines per way a unit is 8 sets: the word 0x08000707 gives local offset 0
// and mask 63, global offset 64 and mask 63, which splits each way into halves.
void korva_cache_model::read_partition(cache_state& cache, std::uint32_t thread) {
    const std::uint32_t word = target_.read_word(
        thread, cache.partition_register_base + thread_register_stride * thread, plain_memory);
    const std::uint32_t unit = cache.lines_per_way / partition_units;
    const auto sets = [](std::uint32_t value) { return static_cast<std::uint16_t>(value); };
    cache_partition& local = cache.local[thread];
    cache_partition& global = cache.global[thread];
    local.offset = sets(partition_field(word, 16) * unit);
    local.mask = sets((partition_field(word, 0) * unit) | (unit - 1));
    global.offset = sets(partition_field(word, 24) * unit);
    global.mask = sets((partition_field(word, 8) * unit) | (unit - 1));
    target_.log(info_level, zel::format_text(partition_format, static_cast<int>(thread),
                                             local.offset, local.mask, global.offset, global.mask));
}

// Addresses below 0x10000 use the thread's local partition, all others the global one. A thread
// number of 4 or more makes at() throw.
const cache_partition& korva_cache_model::partition_for(std::uint32_t thread, std::uint32_t address,
                                                        cache_state& cache, std::uint32_t) {
    return (address & 0xFFFF0000u) != 0 ? cache.global.at(thread) : cache.local.at(thread);
}

std::uint16_t korva_cache_model::plain_set_index(const cache_partition& p,
                                                 std::uint32_t address) const {
    return static_cast<std::uint16_t>(((address >> line_shift) & p.mask) | p.offset);
}

std::uint16_t korva_cache_model::set_index(std::uint32_t thread, std::uint32_t address,
                                           cache_state& cache, std::uint32_t mode, std::uint32_t) {
    return plain_set_index(partition_for(thread, address, cache, mode), address);
}

void korva_cache_model::update_instruction_lines(std::uint32_t thread, bool local) {
    update_lines(instruction_,
                 local ? instruction_.local.at(thread) : instruction_.global.at(thread), thread);
}

void korva_cache_model::update_lines(cache_state& cache, const cache_partition& partition,
                                     std::uint32_t thread) {
    // A partition never reaches past the sets of one way: an undiscovered cache has none.
    const std::uint32_t offset = partition.offset;
    if (offset >= cache.lines_per_way) {
        return;
    }
    const std::uint32_t count =
        std::min<std::uint32_t>(std::uint32_t{partition.mask} + 1, cache.lines_per_way - offset);
    // The LRU RAM has one word per set with one bit per way, so a single read of the partition's
    // words serves the loop over all ways.
    std::vector<std::uint32_t> lru(count);
    target_.read_bytes(thread, 4 * offset, cache.lru_ram_type,
                       reinterpret_cast<std::uint8_t*>(lru.data()), 4 * count);
    std::vector<std::uint8_t> line_bytes(line_size);
    for (std::uint32_t way = 0; way < ways(); ++way) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t set = offset + i;
            const std::uint32_t line = set + way * cache.lines_per_way;
            const std::uint32_t tag = target_.read_word(thread, 4 * line, cache.tag_ram_type);
            if ((tag & tag_valid) == 0) {
                continue;
            }
            // A valid line with a clear LRU bit is dropped instead of refilled; access_piece does
            // not treat such a line as held either.
            if ((lru[i] >> way & 1u) == 0) {
                invalidate_line(cache, line, thread);
                continue;
            }
            // The tag keeps the address bits from bit tag_shift + 3; the set, within the
            // partition's mask, gives the line's bits below them.
            const std::uint32_t address =
                ((tag & ~tag_low_bits) << cache.tag_shift) | ((set & partition.mask) << line_shift);
            // With tag shift 6, tag 0x400049 in set 73 under mask 63 gives 0x10001200 | 0x240 =
            // 0x10001240. Only lines of local and global memory are copied in from memory.
            if (in(address, cache::local_memory_start, cache::local_memory_end) ||
                in(address, cache::global_memory_start, cache::global_memory_end)) {
                target_.read_bytes(thread, address, plain_memory, line_bytes.data(), line_size);
                target_.write_bytes(thread, line * line_size, cache.line_ram_type,
                                    line_bytes.data(), line_size);
            } else if (in(address, instruction_locked_start, locked_view_end)) {
                // Locked lines are only reported; their bytes in the line RAM stay as they are.
                target_.log(info_level,
                            zel::format_text(locked_updated_format, cache.kind, line, address));
            } else {
                target_.log(warning_level,
                            zel::format_text(not_updated_format, cache.kind, line, address));
            }
        }
    }
}

void korva_cache_model::invalidate_line(cache_state& cache, std::uint32_t line,
                                        std::uint32_t thread) {
    target_.write_word(thread, cache.line_flush_base + line * line_size, 0, plain_memory);
}

void korva_cache_model::flush_all() {
    target_.log(error_level, no_flush_text);
}

bool korva_cache_model::in_locked_range(std::uint64_t address) {
    return address >= instruction_locked_start && address < locked_view_end;
}

void korva_cache_model::read_locked(const memory::request& r) {
    access_locked(r, false);
}

void korva_cache_model::write_locked(const memory::request& r) {
    access_locked(r, true);
}

// Translates a view address to the one the line is tagged with: the thread's locked base plus the
// low 24 bits of the view address. With base 0x10000000, a request at 0x86001010 looks for
// 0x10001010. The start address alone chooses the cache for the whole request.
void korva_cache_model::access_locked(const memory::request& r, bool write) {
    const auto start = static_cast<std::uint32_t>(r.range.start);
    const auto length = static_cast<std::uint32_t>(r.range.end - r.range.start);
    cache_state& cache =
        in(start, instruction_.locked_start, instruction_.locked_end) ? instruction_ : data_;
    const std::uint32_t base =
        target_.read_word(r.thread, cache.locked_base_register + thread_register_stride * r.thread,
                          plain_memory) &
        locked_base_mask;
    std::uint32_t address = base + (start & locked_offset_mask);
    std::uint8_t* buffer = r.buffer;
    for (std::uint32_t left = length; left != 0;) {
        // Pieces stop at line boundaries because each line may sit in another way or be absent.
        // For 100 bytes from 0x10001010 the pieces are 48 and 52 bytes.
        const std::uint32_t piece = std::min(line_size - (address & line_mask), left);
        const bool held =
            cache.enabled && access_piece(cache, r.thread, address, buffer, piece, write);
        if (!held && !write) {
            // The filler byte is chosen by the address, not the buffer position, so the pattern
            // stays aligned for odd starts and split requests: even addresses read 0xAD, odd ones
            // 0xDE.
            for (std::uint32_t i = 0; i < piece; ++i) {
                buffer[i] =
                    static_cast<std::uint8_t>(unheld_locked_word >> (8 * ((address + i) & 3u)));
            }
        }
        address += piece;
        buffer += piece;
        left -= piece;
    }
}

// Looks for the line way by way and moves the bytes directly in the line RAM. The piece must not
// cross a line boundary, which access_locked ensures.
bool korva_cache_model::access_piece(cache_state& cache, std::uint32_t thread,
                                     std::uint32_t address, std::uint8_t* buffer,
                                     std::uint32_t length, bool write) {
    if (cache.lines_per_way == 0) {
        return false;
    }
    const std::uint32_t expected = (address >> cache.tag_shift) & ~tag_low_bits;
    std::uint32_t set = set_index(thread, address, cache, mmu_on, 0);
    std::uint32_t lru = target_.read_word(thread, 4 * set, cache.lru_ram_type);
    for (std::uint32_t way = 0; way < ways(); ++way) {
        // A hashed index can differ between ways, so the set and its LRU word are fetched again
        // for each further way; otherwise those of way 0 hold for all.
        if (cache.hashed && way != 0) {
            set = set_index(thread, address, cache, mmu_on, way);
            lru = target_.read_word(thread, 4 * set, cache.lru_ram_type);
        }
        if ((lru >> way & 1u) == 0) {
            continue;
        }
        const std::uint32_t line = set + way * cache.lines_per_way;
        const std::uint32_t tag = target_.read_word(thread, 4 * line, cache.tag_ram_type);
        if ((tag & tag_valid) == 0 || (tag & ~tag_low_bits) != expected) {
            continue;
        }
        const std::uint32_t at = line * line_size + (address & line_mask);
        if (write) {
            target_.write_bytes(thread, at, cache.line_ram_type, buffer, length);
        } else {
            target_.read_bytes(thread, at, cache.line_ram_type, buffer, length);
        }
        return true;
    }
    return false;
}

// ---- Korva 2 ----

void korva2_cache_model::flush_all() {
    target().write_word(0, flush_register_1, 1, plain_memory);
    target().write_word(0, flush_register_2, 1, plain_memory);
}

// With mmu_on even addresses below 0x10000 go to the global partition. access_piece passes mmu_on
// whatever the current mode is.
const cache_partition& korva2_cache_model::partition_for(std::uint32_t thread,
                                                         std::uint32_t address, cache_state& cache,
                                                         std::uint32_t mode) {
    return (address & 0xFFFF0000u) != 0 || mode == mmu_on ? cache.global.at(thread)
                                                          : cache.local.at(thread);
}

// Takes the word read at connection, not the one each refresh reads, so measuring again after a
// bypass gives the same size.
std::uint32_t korva2_cache_model::size_of(cache_state& cache) {
    return configured_size(target().mmu_config(), cache.kind == 1);
}

// ---- Zib ----

void zib_cache_model::flush_thread(std::uint32_t thread, bool local) {
    // Without a refresh nothing is written, since the mode starts as bypass and write_back_ as
    // false.
    if (mmu_mode() != mmu_bypass && state(true).enabled && write_back_) {
        target().write_word(thread, thread_flush_register + thread_register_stride * thread,
                            local ? flush_local : flush_global, plain_memory);
    }
}

// Each cache has one bit that turns hashing on and one that overrides it: bits 6 and 4 for data, 5
// and 3 for instructions. A word of 0x47 hashes the data cache, 0x57 does not.
bool zib_cache_model::hashed_index(const cache_state& cache) {
    const std::uint32_t word = mmu_word();
    return cache.kind == 1 ? (word & 0x40u) != 0 && (word & 0x10u) == 0
                           : (word & 0x20u) != 0 && (word & 0x08u) == 0;
}

std::uint16_t zib_cache_model::set_index(std::uint32_t thread, std::uint32_t address,
                                         cache_state& cache, std::uint32_t mode,
                                         std::uint32_t way) {
    const cache_partition& p = partition_for(thread, address, cache, mode);
    if (!cache.hashed) {
        return plain_set_index(p, address);
    }
    // n becomes the base-2 logarithm of the set count, rounded down: 32768 bytes in two ways are
    // 256 sets, so n is 8 and the index mask 0xFF.
    const std::uint32_t sets = cache.size / (ways() * line_size);
    std::uint32_t n = 0;
    while ((2u << n) <= sets) {
        ++n;
    }
    const std::uint32_t m = (1u << n) - 1;
    const std::uint32_t lo = (address >> line_shift) & m;
    const std::uint32_t hi = (address >> (line_shift + n)) & m;
    // Way 0 folds in the odd bits of the upper address part and way 1 the even ones, so lines that
    // collide in one way may part in the other. With n = 8, address 0x10004000 has lo 0 and hi 1,
    // which gives 0 for way 0 and 1 for way 1.
    const std::uint32_t alternate = way == 0 ? 0xAAAAAAAAu : 0x55555555u;
    const std::uint32_t h = lo ^ (hi & alternate & m);
    // The partition is applied after the hash, so a hashed line still stays within its thread's
    // sets.
    return static_cast<std::uint16_t>((h & p.mask) | p.offset);
}

void zib_cache_model::after_refresh() {
    // flush_thread relies on this flag, bit 27 of the word read at connection.
    write_back_ = ((target().mmu_config() >> 27) & 1u) != 0;
}

} // namespace korva_sim
