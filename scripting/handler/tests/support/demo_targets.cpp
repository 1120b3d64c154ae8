#include "scripting/handler/tests/support/demo_targets.h"

#include "debug/tests/support/model_thread.h"

#include <memory>

namespace handler_test {

ThreadMaker ModelMaker(std::uint32_t addressKind) {
    return [addressKind](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                         CGenericTarget*, zel::logger&, CGenericThread*) {
        return std::unique_ptr<CGenericThread>(
            new xq_test::model_thread(comms, id, processor, addressKind));
    };
}

bool RemovedTargets::TargetRemoved(const STPID& target) {
    removed.push_back(target.ToString());
    return false;
}

} // namespace handler_test
