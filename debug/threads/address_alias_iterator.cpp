#include "debug/threads/address_alias_iterator.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"

AddressAliasIterator::AddressAliasIterator(const ProgramFileContext& context)
    : thread_(context.OwningThread()) {}

void AddressAliasIterator::Reset(const TargetAddress& address) {
    address_ = address;
    position_ = 0;
    aliases_.clear();
}

bool AddressAliasIterator::Next(TargetAddress& out) {
    if (position_ == 0) {
        out = address_;
        ++position_;
        return true;
    }
    if (aliases_.empty()) {
        if (thread_ == nullptr) {
            return false;
        }
        // The map knows addresses by its own form of them (a MIPS thread's sign-extended ones).
        aliases_ = thread_->GetMemoryMap(0)->Aliases(thread_->MapForm(address_));
    }
    if (position_ >= aliases_.size()) {
        return false;
    }
    out = aliases_[position_];
    ++position_;
    return true;
}
