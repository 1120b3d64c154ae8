#pragma once

// The register context of a MIPS core model: the single entry for reading and writing a list of
// target registers of one thread. A list is split into runs of registers that are reached the
// same way, and each run goes to a register accessor: the core's target comms as a whole list or
// per thread context (TC), the program-counter cache, the memory-mapped blocks of the coherence
// manager (GCR, CPC, GIC) through the core's memory model, or a null accessor that answers zeros
// for registers the core does not have. The context also moves named register blocks as byte
// buffers and carries out read-modify-write of register lists.
//
// The context reaches its core through context::core_view, so that it can be driven by a small
// fake in tests; the constructors that take a real core wrap it in a view.
//
// Thread numbers are those of the core's per-thread tables: 0 to 3. A larger one is refused
// with category 2, code 3 before anything is read or written.

#include "cores/access/target_comms.h"
#include "foundation/base/exceptions.h"
#include "foundation/numbers/integer_variant.h"
#include "probe_server/server_exception.h"

#include <boost/noncopyable.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class mips_core;
class mips32_core;

class context : private boost::noncopyable {
public:
    // Threads that the per-thread tables hold.
    static constexpr std::uint32_t max_threads = 4;
    // A program-counter cache entry that was never filled.
    static constexpr std::uint64_t pc_unknown = 0x00FFFFFFFFFFFFFFull;

    // What the context needs of its core. Register values read "through the context" (Status,
    // Config5, ...) are not part of it: the context reads them itself.
    class core_view {
    public:
        virtual ~core_view() = default;

        // For log lines only.
        virtual int soc_number() const = 0;
        virtual int core_number() const = 0;

        // The register naming scheme (targets::abi) and the target's byte order (true for
        // big-endian); the latter fails while the core is offline.
        virtual std::uint32_t register_abi() = 0;
        virtual bool big_endian() = 0;

        // Identity and configuration copies kept by the core.
        virtual bool mt_present() const = 0;
        virtual std::uint32_t config(unsigned n) const = 0;
        virtual std::uint32_t prid() const = 0;
        // The TC bound to a thread, -1 for none.
        virtual int bound_tc(std::uint32_t thread) const = 0;

        // While set, the GCR, CPC and GIC accessors address the other core's blocks.
        virtual bool core_other() const = 0;
        virtual void set_core_other(bool on) = 0;

        // The core's memory model: GCR registers by block and register offset, and physical
        // 32-bit words. read_gcr answers -1 when the block cannot be read.
        virtual std::int64_t read_gcr(std::uint32_t thread, std::uint32_t block_offset,
                                      std::uint32_t register_offset) = 0;
        virtual void write_gcr(std::uint32_t thread, std::uint32_t block_offset,
                               std::uint32_t register_offset, std::uint32_t value) = 0;
        virtual bool read_phys32(std::uint32_t thread, std::uint64_t address,
                                 std::uint32_t& value) = 0;
        virtual bool write_phys32(std::uint32_t thread, std::uint64_t address,
                                  std::uint32_t value) = 0;
        // The core is reached through a debug unit, which also reaches its GCR, CPC and GIC
        // registers (see uses_gic_team_ids in execution_mips.h).
        virtual bool uses_gic_team_ids() const { return false; }
    };

    // The view of a real core.
    static std::unique_ptr<core_view> view_of(mips_core& core);

    // Register categories, decided by index range.
    enum category : int {
        general = 0,
        fpr = 1,
        hi_lo = 2,
        pc_register = 3,
        fpu_control = 4,
        cp0 = 5,
        dsp = 6,
        fpr64 = 7,
        msa_vector = 8,
        msa_control = 9,
        guest_cp0 = 10,
        ejtag_tap = 11,
        drseg = 12,
        drseg_itcb = 13,
        dbu = 14,
        dbu_drseg = 15,
        gcr_global = 16,
        gcr_core_local = 17,
        gcr_debug = 18,
        cpc_global_first = 19,
        cpc_core_local_first = 20,
        gic_shared = 21,
        gic_vpe_local = 22,
        ejtag_scratch = 23,
        dbu_trace_funnel = 24,
        tcb_data = 25,
        shadow_set = 26,
        range_4000 = 27,
        cpc_global = 28,
        cpc_core_local = 29,
        no_category = 30,
    };
    static int category_of(std::uint32_t index) noexcept;

    // Presence flags of a register state, in order.
    enum presence : int {
        fpu_present = 0,
        dsp_present,
        msa_present,
        guest_present,
        cm_present,
        shadow_present,
        presence_count
    };
    static constexpr std::uint8_t not_evaluated = 2;

    // What one list operation has found out; created afresh for every operation.
    struct register_state {
        std::uint32_t cpc_base = 0; // GCR_CPC_BASE, 0 = not read
        std::uint32_t gic_base = 0; // GCR_GIC_BASE, 0 = not read
        int current_tc = -1;        // TCBind.CurTC of the thread, -1 = not read
        int bound_tc = -1;          // the TC bound to the thread, -1 = not read
        // 2 not evaluated, 0 absent, 1 present.
        std::array<std::uint8_t, presence_count> present{{not_evaluated, not_evaluated,
                                                          not_evaluated, not_evaluated,
                                                          not_evaluated, not_evaluated}};
    };

    // Serves one contiguous run of a register list. tc is the requested TC (-1 = the thread's
    // own); unit is passed on unused.
    class regaccessor {
    public:
        virtual void read(target_comms& comms, register_state& state, std::uint32_t thread,
                          std::uint32_t unit, int tc, comms::register_list& run) = 0;
        virtual void write(target_comms& comms, register_state& state, std::uint32_t thread,
                           std::uint32_t unit, int tc, const comms::register_list& run) = 0;
        virtual ~regaccessor();
    };

    // Zeros for every register read; writes dropped.
    class null_accessor : public regaccessor {
    public:
        void read(target_comms&, register_state&, std::uint32_t, std::uint32_t, int,
                  comms::register_list& run) override;
        void write(target_comms&, register_state&, std::uint32_t, std::uint32_t, int,
                   const comms::register_list&) override;
    };

    // The run as one list through the comms.
    class target_comms_accessor : public regaccessor {
    public:
        void read(target_comms& comms, register_state&, std::uint32_t thread, std::uint32_t, int,
                  comms::register_list& run) override;
        void write(target_comms& comms, register_state&, std::uint32_t thread, std::uint32_t, int,
                   const comms::register_list& run) override;
    };

    // The run through the comms for one TC: the one requested, else the thread's bound TC.
    class per_tc : public regaccessor {
    public:
        void read(target_comms& comms, register_state& state, std::uint32_t thread, std::uint32_t,
                  int tc, comms::register_list& run) override;
        void write(target_comms& comms, register_state& state, std::uint32_t thread, std::uint32_t,
                   int tc, const comms::register_list& run) override;
    };

    // The program counter, answered from the context's cache on cores without MT.
    class pc : public regaccessor {
    public:
        explicit pc(context& owner) : owner_(owner) {}
        void read(target_comms& comms, register_state&, std::uint32_t thread, std::uint32_t, int,
                  comms::register_list& run) override;
        void write(target_comms& comms, register_state&, std::uint32_t thread, std::uint32_t, int,
                   const comms::register_list& run) override;

    private:
        context& owner_;
    };

    // The placement of one memory-mapped register block.
    struct block_layout {
        std::uint32_t normal_offset;
        std::uint32_t core_other_offset;
        std::uint32_t first_index;
        std::uint32_t stride;
    };

    // A GCR block, through the memory model's read_gcr / write_gcr.
    class gcr : public regaccessor {
    public:
        gcr(core_view& core, const block_layout& layout) : core_(core), layout_(layout) {}
        void read(target_comms&, register_state&, std::uint32_t thread, std::uint32_t, int,
                  comms::register_list& run) override;
        void write(target_comms&, register_state&, std::uint32_t thread, std::uint32_t, int,
                   const comms::register_list& run) override;

    private:
        core_view& core_;
        block_layout layout_;
    };

    // A CPC or GIC block in physical memory at the base that GCR holds for it. A block whose
    // base is not enabled is enabled at a fixed place for the access and restored afterwards.
    class mapped_block : public regaccessor {
    public:
        void read(target_comms&, register_state& state, std::uint32_t thread, std::uint32_t, int,
                  comms::register_list& run) override;
        void write(target_comms&, register_state& state, std::uint32_t thread, std::uint32_t, int,
                   const comms::register_list& run) override;

    protected:
        mapped_block(core_view& core, const block_layout& layout) : core_(core), layout_(layout) {}
        // The state's cached base of this block, its GCR offset and the fixed place.
        virtual std::uint32_t& cached_base(register_state& state) const = 0;
        virtual std::uint32_t base_gcr_offset() const = 0;
        virtual std::uint32_t fixed_base() const = 0;
        // The index in the block's own numbering.
        virtual std::uint32_t block_index(std::uint32_t index) const { return index; }
        // Whether an 8-byte register is two 32-bit words (else one word, high word zero).
        virtual bool split_wide() const { return false; }

    private:
        template <typename Access>
        void with_enabled_base(register_state& state, std::uint32_t thread, Access&& access);

        core_view& core_;
        block_layout layout_;
    };

    class cpc : public mapped_block {
    public:
        // renumber: added to indexes of the first CPC numbering (categories 19 and 20).
        cpc(core_view& core, const block_layout& layout, std::uint32_t renumber)
            : mapped_block(core, layout), renumber_(renumber) {}

    protected:
        std::uint32_t& cached_base(register_state& state) const override { return state.cpc_base; }
        std::uint32_t base_gcr_offset() const override { return 0x88; }
        std::uint32_t fixed_base() const override { return 0x1BDE0000; }
        std::uint32_t block_index(std::uint32_t index) const override;

    private:
        std::uint32_t renumber_;
    };

    class gic : public mapped_block {
    public:
        gic(core_view& core, const block_layout& layout) : mapped_block(core, layout) {}

    protected:
        std::uint32_t& cached_base(register_state& state) const override { return state.gic_base; }
        std::uint32_t base_gcr_offset() const override { return 0x80; }
        std::uint32_t fixed_base() const override { return 0x1BDC0000; }
        bool split_wide() const override { return true; }
    };

    context(std::unique_ptr<core_view> core, std::shared_ptr<target_comms> comms);
    virtual ~context();

    // One register, of the size the register tables give for the core's naming scheme.
    virtual integer_variant read_register(std::uint32_t thread, std::uint32_t unit, int tc,
                                          std::uint32_t index);
    virtual void write_register(std::uint32_t thread, std::uint32_t unit, int tc,
                                std::uint32_t index, const integer_variant& value);
    // use_accessors false sends the list straight to the comms.
    virtual void write_register_list(std::uint32_t thread, std::uint32_t unit, int tc,
                                     const comms::register_list& list, bool use_accessors = true);
    virtual void read_register_list(std::uint32_t thread, std::uint32_t unit, int tc,
                                    comms::register_list& list, bool use_accessors = true);
    // flags: bits 24-31 the operation (0 set, 1 add, 2 exclusive or), bits 8-15 read the result
    // back into result, bits 0-7 restore the old values afterwards. list receives the old
    // values; result must have the same entries as list.
    virtual void read_mod_write_registers(std::uint32_t thread, std::uint32_t unit, int tc,
                                          std::uint32_t flags, std::uint64_t operand,
                                          std::uint64_t mask, comms::register_list& list,
                                          comms::register_list& result, bool use_accessors = true);
    // Reads the named block (block kind and selector of the register tables) into the buffer,
    // or writes it from the buffer, in the target's byte order. The buffer must hold the whole
    // block. Returns true.
    virtual bool context_block(std::uint32_t thread, std::uint32_t unit, int tc,
                               std::uint8_t* buffer, std::size_t buffer_size,
                               std::uint32_t block_kind, std::uint32_t block_selector, bool read);
    virtual void invalidate_pc(std::uint32_t thread) = 0;
    virtual regaccessor& get_accessor(register_state& state, std::uint32_t thread, int tc,
                                      std::uint32_t index) = 0;

    core_view& core() const noexcept { return *core_; }
    const std::shared_ptr<target_comms>& comms() const noexcept { return comms_; }

protected:
    // Raises code 3 for a thread beyond the per-thread tables.
    static void check_thread(std::uint32_t thread);
    void mark_pc_stale(std::uint32_t thread);

    null_accessor null_;
    target_comms_accessor comms_accessor_;

private:
    friend class pc;
    std::unique_ptr<core_view> core_;
    std::shared_ptr<target_comms> comms_;
    std::array<std::uint64_t, max_threads> pc_cache_;
    std::array<bool, max_threads> pc_stale_;
};

// Shared by the MIPS core contexts: the accessors of the memory-mapped blocks.
class context_mips : public context {
public:
    context_mips(std::unique_ptr<core_view> core, std::shared_ptr<target_comms> comms);
    ~context_mips() override;

    // Whether registers of the category exist on this core for the thread; caches the answer
    // in the state. Raises code 3 "Register Index out of range" for category 30.
    bool category_present(register_state& state, std::uint32_t thread, int category);

protected:
    // The accessor of a GCR, CPC or GIC category through the memory model; null for others.
    regaccessor* block_accessor(int category);

    per_tc per_tc_;
    pc pc_;
    gcr gcr_global_;
    gcr gcr_core_local_;
    gcr gcr_debug_;
    cpc cpc_global_;
    cpc cpc_core_local_;
    gic gic_shared_;
    gic gic_vpe_local_;
};

class context_mips32 : public context_mips {
public:
    context_mips32(mips32_core& core, std::shared_ptr<target_comms> comms);
    // Over any view of a core (tests).
    context_mips32(std::unique_ptr<core_view> core, std::shared_ptr<target_comms> comms);
    ~context_mips32() override;

    void invalidate_pc(std::uint32_t thread) override;
    regaccessor& get_accessor(register_state& state, std::uint32_t thread, int tc,
                              std::uint32_t index) override;
};

// The coherence manager's context: only the EJTAG TAP, scratch and TCB data registers exist.
class context_mipscm : public context_mips {
public:
    context_mipscm(std::unique_ptr<core_view> core, std::shared_ptr<target_comms> comms);
    ~context_mipscm() override;

    void invalidate_pc(std::uint32_t) override {}
    regaccessor& get_accessor(register_state& state, std::uint32_t thread, int tc,
                              std::uint32_t index) override;
};

// Addresses the blocks of another core (or, kind 2, another VPE's GIC local block) while open.
// Closed by close() or when left.
class core_other_scope : private boost::noncopyable {
public:
    core_other_scope() = default;
    ~core_other_scope();

    // kind 2 first points gic_vl_other_address at 2 * core_number + vpe.
    void open(context_mips& owner, std::uint32_t thread, std::uint32_t kind,
              std::uint32_t core_number, std::uint32_t vpe);
    void open(mips_core& core, std::uint32_t thread, std::uint32_t kind, std::uint32_t core_number,
              std::uint32_t vpe);
    void close();

private:
    context_mips* owner_ = nullptr;
    std::uint32_t thread_ = 0;
    std::uint32_t kind_ = 0;
};
