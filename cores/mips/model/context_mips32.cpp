// The register context over a real MIPS core: the view that forwards the context's questions
// to the core and its memory model.

#include "cores/mips/model/context.h"
#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/memory_mips.h"
#include "cores/mips/model/mips32_core.h"

#include <utility>

namespace {

// Keeps a reference and no copies, so the core must outlive this view, and each answer reflects
// the core's state at the time of the call.
class mips_core_context_view : public context::core_view {
public:
    explicit mips_core_context_view(mips_core& core) : core_(core) {}

    int soc_number() const override { return static_cast<int>(core_.soc_number()); }
    int core_number() const override { return core_.core_number(); }
    std::uint32_t register_abi() override { return core_.register_abi(); }
    // Raises code 9 while the core is offline.
    bool big_endian() override { return core_.read_core_config() != 0; }
    bool mt_present() const override { return core_.mt_present(); }
    std::uint32_t config(unsigned n) const override { return core_.config(n); }
    std::uint32_t prid() const override { return core_.prid(); }
    int bound_tc(std::uint32_t thread) const override { return core_.bound_tc(thread); }
    bool core_other() const override { return core_.core_other(); }
    void set_core_other(bool on) override { core_.set_core_other(on); }

    // The memory model is made after the context, so it is looked up at every access.
    std::int64_t read_gcr(std::uint32_t thread, std::uint32_t block_offset,
                          std::uint32_t register_offset) override {
        return core_.memory().read_gcr(thread, block_offset, register_offset);
    }
    void write_gcr(std::uint32_t thread, std::uint32_t block_offset, std::uint32_t register_offset,
                   std::uint32_t value) override {
        core_.memory().write_gcr(thread, block_offset, register_offset, value);
    }
    // The address is narrowed before the memory model is called, so one that is too wide raises an
    // exception instead of returning false, and value is left untouched.
    bool read_phys32(std::uint32_t thread, std::uint64_t address, std::uint32_t& value) override {
        return core_.memory().read_phys32(thread, physical(address), value);
    }
    bool write_phys32(std::uint32_t thread, std::uint64_t address, std::uint32_t value) override {
        return core_.memory().write_phys32(thread, physical(address), value);
    }
    // The leading :: is needed: inside the class the plain name finds this member, which takes no
    // argument and hides the free function.
    bool uses_gic_team_ids() const override { return ::uses_gic_team_ids(core_.access_kind()); }

private:
    // The memory model reaches physical words by 32-bit addresses only.
    static std::uint32_t physical(std::uint64_t address) {
        // Refuses instead of truncating: 0xFFFFFFFF still passes, while 0x100000000 would wrap to
        // 0 and reach an unrelated word.
        if (address > 0xFFFFFFFFull) {
            exceptions::raise_category_error(exceptions::code::bad_address,
                                             "Register block address beyond 32 bits");
        }
        return static_cast<std::uint32_t>(address);
    }

    mips_core& core_;
};

} // namespace

// The caller owns the view but not the core behind it. Nothing is asked of the core here; only the
// reference is bound.
std::unique_ptr<context::core_view> context::view_of(mips_core& core) {
    return std::make_unique<mips_core_context_view>(core);
}

context_mips32::context_mips32(mips32_core& core, std::shared_ptr<target_comms> comms)
    : context_mips(view_of(core), std::move(comms)) {}

void core_other_scope::open(mips_core& core, std::uint32_t thread, std::uint32_t kind,
                            std::uint32_t core_number, std::uint32_t vpe) {
    // The pointer form of dynamic_cast gives null for a context not derived from context_mips,
    // which has no block accessors to redirect. That case raises before the scope records
    // anything, so a failed open leaves nothing for close() to undo.
    auto* owner = dynamic_cast<context_mips*>(&core.context());
    if (owner == nullptr) {
        exceptions::raise_category_error(exceptions::code::not_available, "command not supported");
    }
    // Resolves to the overload taking a context_mips, so this is not a recursion.
    open(*owner, thread, kind, core_number, vpe);
}
