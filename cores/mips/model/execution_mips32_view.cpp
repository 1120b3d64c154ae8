// The execution model over a real MIPS32 core. Kept apart from the model itself so that the
// model's tests, which drive it through a fake core, do not pull in the whole core.

#include "cores/mips/model/context.h"
#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/mips32_core.h"

#include <memory>

namespace {

class execution_mips32_view : public execution_mips::core_view {
public:
    explicit execution_mips32_view(mips32_core& core) : core_(core) {}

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
    std::int32_t last_halted_tc(std::uint32_t thread) const override {
        return core_.last_halted_tc(thread);
    }
    void set_last_halted_tc(std::int32_t tc, std::uint32_t thread) override {
        core_.set_last_halted_tc(tc, thread);
    }
    void reset_per_thread_state(std::uint32_t thread) override {
        core_.reset_per_thread_state(thread);
    }
    const core_part& settings() override { return core_.settings(); }
    void open_core_other(std::uint32_t thread, std::uint32_t core_number,
                         std::uint32_t vpe) override {
        scope_ = std::make_unique<core_other_scope>();
        scope_->open(core_, thread, 2, core_number, vpe);
    }
    void close_core_other() override {
        std::unique_ptr<core_other_scope> scope = std::move(scope_);
        if (scope) {
            scope->close();
        }
    }

private:
    mips32_core& core_;
    std::unique_ptr<core_other_scope> scope_;
};

} // namespace

execution_mips32::execution_mips32(mips32_core& core, target_comms& comms, context& ctx)
    : execution_mips32(std::make_unique<execution_mips32_view>(core), comms, ctx) {}
