#include "debug/osaware/kernel_context_layout.h"

#include "debug/threads/generic_thread.h"

KernelContextLayout* KernelContextLayoutOf(CGenericThread& thread) {
    auto* source = dynamic_cast<KernelContextSource*>(thread.comms().get());
    return source != nullptr ? source->ContextLayout() : nullptr;
}
