#pragma once

// The model a Korva simulator processor keeps of its core's instruction and data caches. The
// simulator shows each cache's tag, line and LRU RAMs as memory types and its control registers
// as memory words; over these the model finds each cache's size and geometry and the threads'
// partitions, follows the core's MMU mode, refills or invalidates the instruction-cache lines of
// a partition after the host wrote memory, flushes caches, and serves the core's locked cache
// lines as ordinary memory.
//
// Korva IP cores take their cache sizes from the extent of the tag RAM; Korva 2 and Zib cores
// from the MMU configuration word, and only they have flush registers; Zib caches have two ways,
// may hash their set index and write back; Pyrn cores always bypass their caches.

#include "cores/framework/memory/cache_mechanism.h"
#include "foundation/numbers/basic_accessor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace korva_sim {

// What a cache model reaches of its processor. All words are 32 bits, all addresses 32-bit.
class cache_target {
public:
    virtual ~cache_target() = default;
    virtual std::uint32_t read_word(std::uint32_t thread, std::uint32_t address,
                                    std::uint8_t type) = 0;
    virtual void write_word(std::uint32_t thread, std::uint32_t address, std::uint32_t value,
                            std::uint8_t type) = 0;
    virtual void read_bytes(std::uint32_t thread, std::uint32_t address, std::uint8_t type,
                            std::uint8_t* out, std::size_t length) = 0;
    virtual void write_bytes(std::uint32_t thread, std::uint32_t address, std::uint8_t type,
                             const std::uint8_t* in, std::size_t length) = 0;
    virtual std::uint32_t thread_count() = 0;
    virtual bool all_stopped() = 0;
    // The MMU configuration word of thread 0 as read when the processor connected.
    virtual std::uint32_t mmu_config() = 0;
    // The extent of a memory type in 16-byte units; none when it cannot be measured.
    virtual std::optional<std::uint32_t> memory_units(std::uint8_t type) = 0;
    // Levels 20 (information), 30 (warning) and 40 (error).
    virtual void log(int level, const std::string& text) = 0;
};

// What a locked-line read gives for bytes no cache way holds.
constexpr std::uint32_t unheld_locked_word = 0xDEADDEADu;

constexpr std::uint32_t cache_threads = 4;

// A thread's share of a cache, in sets: sets (address line AND mask) OR offset.
struct cache_partition {
    std::uint16_t offset = 0;
    std::uint16_t mask = 0;
};

// One cache as the model knows it.
struct cache_state {
    // 1 for the data cache, 0 for the instruction cache.
    std::uint32_t kind = 0;
    bool discovered = false;
    std::uint32_t size = 0;
    std::uint32_t lines_per_way = 0;
    std::uint32_t line_flush_base = 0;
    std::uint32_t config_register = 0;
    std::uint32_t partition_register_base = 0;
    std::uint32_t locked_base_register = 0;
    std::uint32_t tag_shift = 0;
    // The locked-line view of this cache, end exclusive.
    std::uint32_t locked_start = 0;
    std::uint32_t locked_end = 0;
    std::uint8_t line_ram_type = 12;
    std::uint8_t tag_ram_type = 0;
    std::uint8_t lru_ram_type = 0;
    bool enabled = false;
    bool hashed = false;
    std::array<cache_partition, cache_threads> local{};
    std::array<cache_partition, cache_threads> global{};

    static cache_state data_cache();
    static cache_state instruction_cache();
};

class korva_cache_model : public cache::mechanism {
public:
    static constexpr std::uint32_t mmu_on = 0;
    static constexpr std::uint32_t mmu_enhanced_bypass = 1;
    static constexpr std::uint32_t line_size = 64;

    // Neither argument is owned; the target outlives the model. mmu_register is the address of
    // the core's MMU configuration register.
    korva_cache_model(cache_target& target, std::uint32_t mmu_register);

    // Discovers the sizes (when every thread is stopped), reads the MMU mode and, outside the
    // bypass mode, the partitions of a cache that became enabled; the bypass mode forgets both
    // caches.
    void refresh() override;
    std::uint32_t mmu_mode() override { return mode_; }
    bool instruction_cache_enabled() override { return instruction_.enabled; }
    void flush_thread(std::uint32_t, bool) override {}
    void update_instruction_lines(std::uint32_t thread, bool local) override;
    // Korva IP and Pyrn caches have no whole-cache flush: logged as an error.
    void flush_all() override;

    // The locked-line views. A read of bytes that no way of the cache holds gives
    // unheld_locked_word in their place; a write there writes nothing.
    void read_locked(const memory::request& r);
    void write_locked(const memory::request& r);
    // Whether the address lies in either cache's locked-line view.
    static bool in_locked_range(std::uint64_t address);

    const cache_state& state(bool data) const { return data ? data_ : instruction_; }
    // Brings the lines of one partition in line with memory: lines whose LRU bit is clear are
    // invalidated, the others refilled from memory when they cache local or global memory.
    void update_lines(cache_state& cache, const cache_partition& partition, std::uint32_t thread);
    // The size of a cache from the MMU configuration word (Korva 2 and Zib): an index into the
    // table of the small-size flag's choice; indices the table has no size for give 0.
    static std::uint32_t configured_size(std::uint32_t word, bool data);

protected:
    cache_target& target() noexcept { return target_; }
    std::uint32_t mmu_word() const noexcept { return mmu_word_; }
    cache_state& state_of(bool data) { return data ? data_ : instruction_; }

    virtual std::uint32_t read_mmu_mode();
    virtual const cache_partition& partition_for(std::uint32_t thread, std::uint32_t address,
                                                 cache_state& cache, std::uint32_t mode);
    virtual std::uint16_t set_index(std::uint32_t thread, std::uint32_t address, cache_state& cache,
                                    std::uint32_t mode, std::uint32_t way);
    virtual bool hashed_index(const cache_state&) { return false; }
    virtual std::uint32_t ways() { return 4; }
    // The size in bytes; 0 when it cannot be identified.
    virtual std::uint32_t size_of(cache_state& cache);
    virtual void after_refresh() {}
    std::uint16_t plain_set_index(const cache_partition& p, std::uint32_t address) const;

private:
    void discover();
    void discover_size(cache_state& cache);
    void read_partitions(cache_state& cache);
    void read_partition(cache_state& cache, std::uint32_t thread);
    void invalidate_line(cache_state& cache, std::uint32_t line, std::uint32_t thread);
    // Moves the request's bytes between its buffer and the lines of the cache that hold them.
    void access_locked(const memory::request& r, bool write);
    // One piece within one line: true when a way held it.
    bool access_piece(cache_state& cache, std::uint32_t thread, std::uint32_t address,
                      std::uint8_t* buffer, std::uint32_t length, bool write);

    cache_target& target_;
    const std::uint32_t mmu_register_;
    std::uint32_t mmu_word_ = 0xFFFFFFFFu;
    std::uint32_t mode_ = mmu_bypass;
    cache_state data_ = cache_state::data_cache();
    cache_state instruction_ = cache_state::instruction_cache();
};

class korvaip_cache_model : public korva_cache_model {
public:
    using korva_cache_model::korva_cache_model;
};

class korva2_cache_model : public korva_cache_model {
public:
    using korva_cache_model::korva_cache_model;
    // Writes both whole-cache flush registers.
    void flush_all() override;

protected:
    // The global partition also whenever the MMU is on, as every locked-line access has it.
    const cache_partition& partition_for(std::uint32_t thread, std::uint32_t address,
                                         cache_state& cache, std::uint32_t mode) override;
    std::uint32_t size_of(cache_state& cache) override;
};

class zib_cache_model : public korva2_cache_model {
public:
    using korva2_cache_model::korva2_cache_model;
    // Asks the core to write back the thread's data cache partition, when the data cache is in
    // use and writes back.
    void flush_thread(std::uint32_t thread, bool local) override;

protected:
    std::uint16_t set_index(std::uint32_t thread, std::uint32_t address, cache_state& cache,
                            std::uint32_t mode, std::uint32_t way) override;
    bool hashed_index(const cache_state& cache) override;
    std::uint32_t ways() override { return 2; }
    void after_refresh() override;

private:
    bool write_back_ = false;
};

class pyrn_cache_model : public korva_cache_model {
public:
    using korva_cache_model::korva_cache_model;

protected:
    std::uint32_t read_mmu_mode() override { return mmu_bypass; }
};

// The locked-line views of a cache model as memory; neither is owned.
class locked_line_accessor : public memory::basic_accessor {
public:
    explicit locked_line_accessor(korva_cache_model& model) : model_(model) {}
    void read(memory::request& r) override { model_.read_locked(r); }
    void write(const memory::request& r) override { model_.write_locked(r); }

private:
    korva_cache_model& model_;
};

} // namespace korva_sim
