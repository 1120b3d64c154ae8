#include "scripting/operations/threads/thread_queries.h"

#include "debug/facade/vorn.h"
#include "debug/targets/os_info.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "scripting/operations/symbols/symbol_tables_access.h"

namespace Scripting {

std::vector<STPID> ChildThreadsOf(CVORN& registry, const STPID& thread) {
    std::vector<STPID> children;
    VornLockHolder lock = registry.LockRegistry();
    CGenericThread* parent = registry.FindThread(thread);
    CGenericTarget* target = registry.FindTarget(thread.corePart);
    if (parent == nullptr || target == nullptr) {
        return children;
    }
    for (std::size_t i = 0; i < target->GetThreadCount(); ++i) {
        const CGenericThread* candidate = target->GetThread(i);
        if (candidate != nullptr && candidate->parent() == parent) {
            children.push_back(candidate->id());
        }
    }
    return children;
}

bool HasProgramFile(CVORN& registry, const STPID& thread) {
    // The thread's own view of its program, looked at under the registry and symbol locks: a
    // file with a name is loaded.
    LockedSymbolTable record;
    ProgramFileContext* context = symbol_access::ProgramContextIfAny(registry, thread, record);
    return context != nullptr && !context->ProgramFileName().empty();
}

bool IsLinuxThread(CVORN& registry, const STPID& thread, bool kernel) {
    const COSInfo info = registry.threadView.GetOSInfo(thread);
    return info.osKind == COSInfo::kLinux && info.kernelThread == kernel;
}

std::vector<STPID> LoadedThreads(CVORN& registry, const std::vector<STPID>& walked) {
    std::vector<STPID> loaded;
    for (const STPID& thread : walked) {
        if (HasProgramFile(registry, thread)) {
            loaded.push_back(thread);
        } else if (IsLinuxThread(registry, thread, true)) {
            for (const STPID& child : ChildThreadsOf(registry, thread)) {
                if (IsLinuxThread(registry, child, false) && HasProgramFile(registry, child)) {
                    loaded.push_back(child);
                }
            }
        }
    }
    return loaded;
}

} // namespace Scripting
