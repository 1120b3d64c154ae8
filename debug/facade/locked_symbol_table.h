#pragma once

// What symbol lookups on a thread hold: the registry lock, then the symbol lock, and the
// program files of the thread's target; the locks are released in the reverse order when the
// record goes.

#include "objfile/support/symbol_access_lock.h"

#include <memory>
#include <mutex>

#include <boost/shared_ptr.hpp>

class CGenericThread;
class GlobalVrellLock;
class ProgramFileContainer;

struct LockedSymbolTable {
    boost::shared_ptr<GlobalVrellLock> registryLock;
    std::unique_lock<SymbolAccessLock> symbolLock;
    // Null when the target has no program file loaded.
    ProgramFileContainer* programFile = nullptr;
    // The target's thread, found under the registry lock the record holds (so it stays while
    // the record does); null in a record that holds nothing.
    CGenericThread* thread = nullptr;
};
