#include "scripting/handler/tests/support/demo_targets.h"

#include "debug/tests/support/model_thread.h"
#include "scripting/handler/ds_environment.h"
#include "testing/facade_peer/facade_board_session.h"

#include <memory>
#include <utility>

namespace handler_test {

ThreadMaker ModelMaker(std::uint32_t addressKind) {
    return [addressKind](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                         CGenericTarget*, zel::logger&, CGenericThread*) {
        return std::unique_ptr<CGenericThread>(
            new xq_test::model_thread(comms, id, processor, addressKind));
    };
}

DemoHandler::DemoHandler(ThreadMaker maker)
    : mips(thread_factory::ThreadModel::mips32, std::move(maker)),
      handler(new DSEnvironment(&facade, LoadedModuleVersion())) {
    facade.registry().SetLockDirectory(scratch.path());
    facade_board::scan_answers ui;
    facade_board::connect_probe(facade, probe, Nail::OptionMap(), ui);
}

bool RemovedTargets::TargetRemoved(const STPID& target) {
    removed.push_back(target.ToString());
    return false;
}

} // namespace handler_test
