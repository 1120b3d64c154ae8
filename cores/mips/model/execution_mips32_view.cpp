// The execution models over a real MIPS core. Kept apart from the models themselves so that
// their tests, which drive them through a fake core, do not pull in the whole core.

#include "cores/mips/model/context.h"
#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/mips32_core.h"

#include <memory>

namespace {

// Adapter that answers the execution model's questions by forwarding them to a live core. It holds
// plain references and owns no core, so the core must outlive the view. The one state it keeps
// itself is the currently open core-other scope.
class mips_core_execution_view : public execution_mips::core_view {
public:
    // core32: the same core when it is a MIPS32 one (which keeps the last halted TC), else null.
    mips_core_execution_view(mips_core& core, const mips32_core* core32)
        : core_(core), core32_(core32) {}

    std::uint32_t soc_number() const override { return core_.soc_number(); }
    std::uint32_t core_number() const override {
        return static_cast<std::uint32_t>(core_.core_number());
    }
    std::uint32_t thread_count() override { return core_.thread_count(); }
    std::uint32_t soc_core_count() const override { return core_.soc_core_count(); }
    std::uint32_t access_kind() const override { return core_.access_kind(); }
    bool mt_present() const override { return core_.mt_present(); }
    std::int32_t tc_count() const override { return core_.tc_count(); }
    std::int32_t team_count() const override { return core_.team_count(); }
    std::int32_t cps_core_count() const override { return core_.cps_core_count(); }
    bool uses_generic_halt() override { return core_.uses_generic_halt(); }
    bool disable_ints_on_hw_single_step() override {
        return core_.disable_ints_on_hw_single_step();
    }
    // A view made by view_of has no core32_, so it answers -1 for every thread, even after
    // set_last_halted_tc, which goes through core_ instead.
    std::int32_t last_halted_tc(std::uint32_t thread) const override {
        return core32_ != nullptr ? core32_->last_halted_tc(thread) : -1;
    }
    void set_last_halted_tc(std::int32_t tc, std::uint32_t thread) override {
        core_.set_last_halted_tc(tc, thread);
    }
    void reset_per_thread_state(std::uint32_t thread) override {
        core_.reset_per_thread_state(thread);
    }
    void reset_state() override { core_.reset_state(); }
    const core_part& settings() override { return core_.settings(); }
    void open_core_other(std::uint32_t thread, std::uint32_t core_number,
                         std::uint32_t vpe) override {
        // Assigning here destroys any scope still held from an earlier open, before the new one is
        // opened. The scope lives in a member because open and close arrive as separate calls.
        scope_ = std::make_unique<core_other_scope>();
        scope_->open(core_, thread, 2, core_number, vpe);
    }
    void close_core_other() override {
        // Moving the scope into a local empties scope_ before close() runs, so a second call, or
        // one with no open before it, does nothing. The local then destroys the scope on return,
        // even if close() throws.
        std::unique_ptr<core_other_scope> scope = std::move(scope_);
        if (scope) {
            scope->close();
        }
    }

private:
    mips_core& core_;
    const mips32_core* core32_;
    std::unique_ptr<core_other_scope> scope_;
};

} // namespace

// Takes any mips_core, so there is no mips32_core pointer to hand over.
std::unique_ptr<execution_mips::core_view> execution_mips::view_of(mips_core& core) {
    return std::make_unique<mips_core_execution_view>(core, nullptr);
}

// The same core is passed twice, as the base reference and as the typed pointer that makes
// last_halted_tc work.
execution_mips32::execution_mips32(mips32_core& core, target_comms& comms, context& ctx)
    : execution_mips32(std::make_unique<mips_core_execution_view>(core, &core), comms, ctx) {}
