// What a loaded program reveals of the system around it: the real-time operating system it runs,
// the entry of its overlay manager (where a breakpoint follows the manager), and the library
// functions through which it asks the debugger for file services (where the thread's file-server
// break is written).

#include "debug/threads/program_file_context.h"

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/download/program_file_state.h"
#include "debug/download/source_file_lookup.h"
#include "debug/targets/target.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/threads/generic_thread.h"
#include "foundation/log/logger.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"

#include <boost/format.hpp>

#include <cstdlib>
#include <mutex>

namespace {

using symbols::CHiSymbolTable;

// The symbols that reveal a real-time operating system, in the order they are tried.
struct OSSignature {
    const char* name;
    std::uint32_t osKind;
};
constexpr OSSignature kOSSignatures[] = {
    {"_KRN_reset", 3},
    {"__KRN_reset", 3},
    {"KRN_reset", 4},
    {"_tx_initialize_low_level", 5},
    {"xTaskGenericCreate", 6},
    {"xTaskCreate", 6},
    {"ESAL_Entry", 2},
    {"os_callout_wakeup_ticks", 7},
    {"sched_run", 8},
    {"k_thread_create", 9},
    {"_kernel", 9},
};

// The entries of an overlay manager: its symbol, the handling mode it gives and how far past the
// symbol its breakpoint goes.
struct OverlayManagerSignature {
    const char* name;
    std::uint32_t mode;
    std::uint32_t offset;
};
constexpr OverlayManagerSignature kOverlayManagers[] = {
    {"__RUVOverlay", 1, 4},
    {"___RUVOverlay", 1, 4},
};

constexpr const char* kHookWriteFailed =
    "The file-server hook of %s could not be written at %s; it is tried again at the next load";

bool FileServerCheckOverridden() {
    const char* value = std::getenv(ProgramFileContext::kFileServerCheckOverride);
    return value != nullptr && *value != '\0';
}

} // namespace

bool ProgramFileContext::FindSymbolAddress(const std::string& name, TargetAddress& address,
                                           const std::string& expectedFile) {
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    std::vector<SymbolLookupResult> results;
    if (!FindSymbols(name.c_str(), results, CGenericScopeHandle(this, kHiTableKind), kFindObjects,
                     CallArguments())) {
        return false;
    }
    const bool anyFile = expectedFile.empty() || FileServerCheckOverridden();
    const std::uint64_t allOnes =
        thread_ == nullptr || thread_->addressKind() == 1 ? 0xFFFFFFFFu : ~std::uint64_t(0);
    for (const SymbolLookupResult& result : results) {
        const CGenericScopeSym& found = result.symbol;
        if (found.InHighLevelTable()) {
            CHiSymbolTable* table = found.Table();
            const CHiSymbolTable::SymH& symbol = found.symbol;
            if (table == nullptr || table->IsABadHandle(symbol) ||
                table->Kind(symbol) != CHiSymbolTable::sk_func) {
                continue;
            }
            if (anyFile) {
                address = table->LabelAddr(symbol);
                return true;
            }
            // Out to the file scope, a bounded number of steps: scope chains of damaged debug
            // information can loop.
            CHiSymbolTable::ScopeH scope = table->EnclosingScope(symbol);
            bool matched = false;
            for (int step = 0;; ++step) {
                const int kind =
                    table->IsABadHandle(scope) ? CHiSymbolTable::sc_unknown : table->Kind(scope);
                if (step == symbols::kMaxScopeSteps || kind == CHiSymbolTable::sc_unknown ||
                    kind == CHiSymbolTable::sc_global) {
                    return false;
                }
                if (kind == CHiSymbolTable::sc_file) {
                    const char* file = table->FileName(scope);
                    matched = file != nullptr && SourceFileLookup::PathsMatch(file, expectedFile);
                    break;
                }
                scope = table->EnclosingScope(scope, false);
            }
            if (matched) {
                address = table->LabelAddr(symbol);
                return true;
            }
        } else if (found.InLowLevelTable()) {
            symbols::CLoSymbolTable* table =
                found.kind == kLoTableKind ? LoSymbolTable() : SecondLoSymbolTable();
            if (table == nullptr || !anyFile) {
                continue;
            }
            const TargetAddress at = table->LabelAddr(found.low);
            if (at.value != allOnes) {
                address = at;
                return true;
            }
        }
    }
    return false;
}

void ProgramFileContext::ApplyOSFeatures(bool detect) {
    if (thread_ == nullptr || (requestFlags & kNoOSFeaturesLoad) != 0) {
        return;
    }
    if (detect) {
        DetectOS();
    } else {
        ForgetOSThreads();
    }
    InstallOverlayManagerBreakpoint();
    InstallFileServerHooks();
}

void ProgramFileContext::DropOSAwareness(bool keep) {
    if (!keep) {
        ForgetOSThreads();
    }
}

void ProgramFileContext::DetectOS() {
    if (thread_ == nullptr) {
        return;
    }
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    const OverlayHandling features = thread_->GetOverlayHandling();
    COSInfo& info = thread_->osInfo();
    if (!features.Allows(info.osKind)) {
        ForgetOSThreads();
    }
    for (const OSSignature& signature : kOSSignatures) {
        TargetAddress scratch;
        if (!FindSymbolAddress(signature.name, scratch, std::string())) {
            continue;
        }
        info.detectedOsKind = signature.osKind;
        if (features.Allows(signature.osKind) && signature.osKind != info.osKind) {
            // The record of a type-1 parameter whose param is the kind: the target list
            // attaches the thread's OS awareness of that kind.
            BreakpointNotice detected;
            detected.code = 1;
            detected.words = {0, 0, signature.osKind, 0, 0};
            thread_->NotifyBreakpointManager(kOSDetectedEvent, detected);
            return;
        }
    }
}

void ProgramFileContext::InstallOverlayManagerBreakpoint() {
    if (thread_ == nullptr) {
        return;
    }
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    ForgetOverlayManager();
    overlayHandlingMode = 0;
    if (state_) {
        state_->ActiveOverlays().clear();
    }
    CObjFileMux* file = ProgramFile();
    if (file == nullptr || !file->HasOverlays() ||
        thread_->GetOverlayHandling().OverlayWord() == OverlayHandling::kNoOverlayManager) {
        return;
    }
    TargetAddress entry;
    for (const OverlayManagerSignature& manager : kOverlayManagers) {
        if (FindSymbolAddress(manager.name, entry, std::string())) {
            overlayHandlingMode = manager.mode;
            const std::uint64_t mask = entry.kind == 1 ? 0xFFFFFFFFu : ~std::uint64_t(0);
            entry.value = (entry.value + manager.offset) & mask;
            break;
        }
    }
    if (overlayHandlingMode == 0) {
        return;
    }
    CBreakpointRequest request(breakpoint_types::kCode, false);
    request.origin = breakpoint_origins::kNeverHalts;
    request.address = entry;
    request.location_expression = entry.ToString();
    request.overlay_event =
        overlayHandlingMode == 1 ? kOverlayManagerEntry : kDeferredOverlayActivation;
    if (CGenericTarget* target = thread_->target()) {
        std::string message;
        overlayManagerBreakpoint =
            target->CreateFiledBreakpoint(thread_->GetBreakpointThread(), request, message);
    }
    if (overlayHandlingMode != 1) {
        return;
    }
    OverlayAreaList areas;
    file->OverlayAreas(areas);
    for (const handles::OverlayAreaHandle& area : areas) {
        OverlayList overlays;
        file->Overlays(area, overlays);
        if (overlays.empty()) {
            continue;
        }
        ActivateOverlay(area, overlays.front());
        NotifyOverlayActivated(area, overlays.front());
    }
}

void ProgramFileContext::InstallFileServerHooks() {
    if (thread_ == nullptr) {
        return;
    }
    if (featureRecords.empty()) {
        featureRecords = thread_->FileServerFunctions();
    }
    for (FileServerFunction& record : featureRecords) {
        if (!record.found) {
            TargetAddress found;
            if (!FindSymbolAddress(record.name, found, record.sourceFile)) {
                continue;
            }
            record.address = found;
        }
        const std::vector<std::uint8_t> patch = thread_->ReadOSStructure(record.address);
        if (patch.empty()) {
            continue;
        }
        const MemoryAccessResults written = thread_->WriteMemoryChecked(
            record.address, patch.size(), patch.data(), MemoryAccessOptions());
        record.found = written.AllSucceeded();
        if (!record.found) {
            if (zel::logger* logger = thread_->MessageLogger()) {
                logger->warning(
                    (boost::format(kHookWriteFailed) % record.name % record.address.ToString())
                        .str());
            }
        }
    }
}
