/*
 * Backs the thread base with two raw register blocks held in the object and logs the hooks the
 * base calls as text, in call order. Connecting and disconnecting go straight to the base.
 * Reported sizes and array lengths share the same constants, so a transfer of the reported size
 * fits its buffer.
 */
#include "debug/tests/support/model_thread.h"

namespace xq_test {

model_thread::model_thread(const CommsPtr& comms, const STPID& id,
                           const ProcessorEntry& description, std::uint32_t addressKind)
    : CGenericThread(id, comms, description, nullptr, nullptr, nullptr, nullptr, addressKind) {}

STPID model_thread::DefaultId() {
    return STPID::ForCore(STPIDCore(VrellSerialNum("ZA-zez 00042"), 0, 0));
}

bool model_thread::Connect(bool stateProcessing, bool& madeConnection) {
    return CGenericThread::Connect(stateProcessing, madeConnection);
}

void model_thread::Disconnect() {
    CGenericThread::Disconnect();
}

void* model_thread::GetContext(std::uint32_t contextClass) {
    switch (contextClass) {
    case kMainContext:
        return mainContext.data();
    case kSecondContext:
        return secondContext.data();
    // Any other class, the deferred one included, has no buffer here, and GetContextSize answers 0
    // for it to match.
    default:
        return nullptr;
    }
}

std::uint16_t model_thread::GetContextSize(std::uint32_t contextClass) {
    switch (contextClass) {
    case kMainContext:
        return kMainSize;
    case kSecondContext:
        return kSecondSize;
    default:
        return 0;
    }
}

// The load's result is not recorded, so a failed load leaves the same entry as a successful one.
void model_thread::OnContextLoaded(std::uint32_t contextClass, bool) {
    hooks.push_back("OnContextLoaded " + std::to_string(contextClass));
}

bool model_thread::DefersContextWrite(std::uint32_t contextClass) {
    return contextClass == kDeferredContext;
}

void model_thread::OnConnect() {
    hooks.push_back("OnConnect");
}

std::uint32_t model_thread::DecodeRunStatus() {
    return DecodeCommonRunStatus(ErrorCode());
}

fixed_size_thread::fixed_size_thread(const CommsPtr& comms) : model_thread(comms) {
    ThreadRegisterEntry pc;
    // Must stay the number GetPCRegister returns.
    pc.number = kPC;
    pc.size = 4;
    pc.name = "pc";
    registerList().Add(pc);
}

} // namespace xq_test
