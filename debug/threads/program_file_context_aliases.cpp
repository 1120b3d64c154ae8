// Address translation between target and program addresses, and the walk over the aliases of an
// address that the thread's memory map knows. Without declared copies of the program a target
// address is its own program address.

#include "debug/threads/program_file_context.h"

#include "debug/interfaces/memory_map.h"
#include "debug/threads/generic_thread.h"

bool ProgramFileContext::ReverseTranslateAddress(const TargetAddress& address,
                                                 TargetAddress& lookedUp, bool& changed) {
    lookedUp = address;
    changed = false;
    return true;
}

bool ProgramFileContext::TranslateAddress(const TargetAddress& address, TargetAddress& translated,
                                          bool& changed) {
    translated = address;
    changed = false;
    return true;
}

void ProgramFileContext::ResetAliases(const TargetAddress& address) {
    aliasAddress_ = address;
    aliasPosition_ = 0;
    aliasList_.clear();
}

bool ProgramFileContext::NextAlias(TargetAddress& out) {
    if (aliasPosition_ == 0) {
        out = aliasAddress_;
        ++aliasPosition_;
        return true;
    }
    if (aliasList_.empty() && thread_ != nullptr) {
        if (MemoryMapPtr map = thread_->GetMemoryMap(0)) {
            aliasList_ = map->Aliases(aliasAddress_);
        }
    }
    if (aliasPosition_ >= aliasList_.size()) {
        return false;
    }
    out = aliasList_[aliasPosition_++];
    return true;
}
