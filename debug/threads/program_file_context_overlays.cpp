// The overlay view of a thread's program: areas and overlays by position, the overlays the
// target's overlay manager made active, and the manager's stops through which the view follows
// it (its table of overlays in target memory, and the overlay binaries it asks to be loaded).

#include "debug/threads/program_file_context.h"

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/download/download_request.h"
#include "debug/download/program_file_state.h"
#include "debug/download/progress.h"
#include "debug/targets/target.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/threads/generic_thread.h"
#include "foundation/log/logger.h"
#include "objfile/elf/elf_overlays.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"
#include "symbols/path_components.h"

#include <boost/format.hpp>

#include <cstring>
#include <mutex>

namespace {

using OverlayAreaList = ProgramFileContext::OverlayAreaList;
using OverlayList = ProgramFileContext::OverlayList;

constexpr const char* kNoOverlayAreasText = "No Overlay Areas";
constexpr const char* kAreaOutOfRangeText = "Overlay Area Index %d out of range [0-%d]";
constexpr const char* kAreaText = "0x%x [0x%x]";
constexpr const char* kNoOverlaysText = "No Overlays for Area %d";
constexpr const char* kOverlayOutOfRangeText = "Overlay Index %d out of range [0-%d] for Area %d";
constexpr const char* kOverlaySizeText = "[0x%x] ";
constexpr const char* kOverlayBinaryFailedText = "Could not load overlay binary from %s:\n\n%s\n";

// The list given, when it is filled, else the one filled here.
OverlayAreaList& AreasFor(CObjFileMux& file, OverlayAreaList* given, OverlayAreaList& local) {
    OverlayAreaList& list = given != nullptr ? *given : local;
    if (list.empty()) {
        file.OverlayAreas(list);
    }
    return list;
}

OverlayList& OverlaysFor(CObjFileMux& file, const handles::OverlayAreaHandle& area,
                         OverlayList* given, OverlayList& local) {
    OverlayList& list = given != nullptr ? *given : local;
    if (list.empty()) {
        file.Overlays(area, list);
    }
    return list;
}

bool InRange(std::int32_t index, std::size_t count) {
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

// The area at the position of the list (the one given, else fetched); false when the position
// is outside the list.
bool AreaAtPosition(CObjFileMux& file, OverlayAreaList* given, std::int32_t area,
                    handles::OverlayAreaHandle& handle) {
    OverlayAreaList local;
    const OverlayAreaList& list = AreasFor(file, given, local);
    if (!InRange(area, list.size())) {
        return false;
    }
    handle = list[static_cast<std::size_t>(area)];
    return true;
}

// One area of a program file, with the area's overlays, held under the symbol lock.
struct AreaView {
    std::unique_lock<SymbolAccessLock> lock{SymbolAccessLock::Global()};
    CObjFileMux* file = nullptr;
    handles::OverlayAreaHandle handle;
    OverlayList local;
    const OverlayList* overlays = nullptr;
};

// Fills the view with the area at the position of the list (given, else fetched) and its
// overlays (the list given when it is filled, else fetched); false when there is no program file
// or the position is outside the list.
bool ViewOfArea(CObjFileMux* file, std::int32_t area, OverlayAreaList* areas, OverlayList* overlays,
                AreaView& view) {
    if (file == nullptr || !AreaAtPosition(*file, areas, area, view.handle)) {
        return false;
    }
    view.file = file;
    view.overlays = &OverlaysFor(*file, view.handle, overlays, view.local);
    return true;
}

std::int32_t PositionOf(const OverlayList& list, const handles::OverlayHandle& overlay) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == overlay) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

// One 32-bit or 16-bit value of the manager's tables, read in the target's byte order.
bool ReadManagerWord(CGenericThread& thread, std::uint64_t address, std::uint32_t size,
                     std::uint32_t& value) {
    std::uint32_t word = 0;
    std::uint16_t half = 0;
    void* buffer = size == 2 ? static_cast<void*>(&half) : static_cast<void*>(&word);
    const MemoryAccessResults results = thread.ReadMemoryValue(
        TargetAddress(address & 0xFFFFFFFFu, 1), size, buffer, MemoryAccessDescriptor{}, 2, 0);
    if (!results.AllSucceeded()) {
        return false;
    }
    value = size == 2 ? half : word;
    return true;
}

bool ReadManagerRegister(CGenericThread& thread, std::uint32_t role, std::uint32_t& value) {
    integer_variant read;
    if (!thread.ReadRegisterInFrame(
            RegisterSpecification{thread.OverlayManagerRegister(role), 0, 0}, read, true, 4)) {
        return false;
    }
    value = static_cast<std::uint32_t>(read.to_uint64());
    return true;
}

} // namespace

// ---- The script API's view, through the container. ----

std::string ProgramFileContainer::OverlayAreaString(std::int32_t) {
    return kNoOverlayAreasText;
}

std::string ProgramFileContainer::OverlayString(std::int32_t area, std::int32_t) {
    return (boost::format(kNoOverlaysText) % area).str();
}

std::pair<std::int32_t, std::int32_t> ProgramFileContainer::OverlayOfAddress(const TargetAddress&) {
    return {-1, -1};
}

// ---- Areas and overlays by position. ----

std::int32_t ProgramFileContext::OverlayAreaCount(OverlayAreaList* areas) {
    CObjFileMux* file = ProgramFile();
    if (file == nullptr) {
        return 0;
    }
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    OverlayAreaList local;
    return static_cast<std::int32_t>(AreasFor(*file, areas, local).size());
}

std::int32_t ProgramFileContext::OverlayCount(std::int32_t area, OverlayList* overlays,
                                              OverlayAreaList* areas) {
    AreaView view;
    return ViewOfArea(ProgramFile(), area, areas, overlays, view)
               ? static_cast<std::int32_t>(view.overlays->size())
               : -1;
}

std::int32_t ProgramFileContext::CurrentOverlay(std::int32_t area, OverlayList* overlays,
                                                OverlayAreaList* areas) {
    AreaView view;
    return ViewOfArea(ProgramFile(), area, areas, overlays, view)
               ? PositionOf(*view.overlays, view.file->GetOverlay(view.handle))
               : -1;
}

void ProgramFileContext::SetCurrentOverlay(std::int32_t area, std::int32_t overlay,
                                           OverlayList* overlays, OverlayAreaList* areas) {
    AreaView view;
    if (!ViewOfArea(ProgramFile(), area, areas, overlays, view)) {
        return;
    }
    // -1 selects any overlay; a position outside the area's list selects nothing.
    if (overlay == -1) {
        view.file->SetOverlay(view.handle, handles::AnyOverlayHandle());
    } else if (InRange(overlay, view.overlays->size())) {
        view.file->SetOverlay(view.handle, (*view.overlays)[static_cast<std::size_t>(overlay)]);
    }
}

bool ProgramFileContext::ActiveOverlay(const handles::OverlayAreaHandle& area,
                                       handles::OverlayHandle& overlay) {
    overlay = handles::NullOverlayHandle();
    if (!State()) {
        return false;
    }
    const auto& active = State()->ActiveOverlays();
    const auto found = active.find(area);
    if (found == active.end()) {
        return false;
    }
    overlay = found->second;
    return true;
}

std::int32_t ProgramFileContext::ActiveOverlayIndex(std::int32_t area, OverlayAreaList* areas) {
    AreaView view;
    if (!ViewOfArea(ProgramFile(), area, areas, nullptr, view) || view.overlays->empty()) {
        return -1;
    }
    handles::OverlayHandle active;
    ActiveOverlay(view.handle, active);
    return PositionOf(*view.overlays, active);
}

bool ProgramFileContext::HasOverlayIDs() {
    CObjFileMux* file = ProgramFile();
    if (file == nullptr) {
        return false;
    }
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    if (!file->HasOverlays()) {
        return false;
    }
    OverlayAreaList areas;
    file->OverlayAreas(areas);
    if (areas.empty()) {
        return false;
    }
    OverlayList overlays;
    file->Overlays(areas.front(), overlays);
    return !overlays.empty() && file->OverlayID(overlays.front()) != file->InvalidOverlayID();
}

bool ProgramFileContext::OverlayAreaIndex(const handles::OverlayAreaHandle& area,
                                          std::int64_t& index) {
    const std::int64_t found = State() ? State()->OverlayAreaIndex(area) : -1;
    if (found < 0) {
        return false;
    }
    index = found;
    return true;
}

bool ProgramFileContext::OverlayIndexInArea(const handles::OverlayAreaHandle& area,
                                            const handles::OverlayHandle& overlay,
                                            std::int64_t& index) {
    const std::int64_t found = State() ? State()->OverlayIndex(area, overlay) : -1;
    if (found < 0) {
        return false;
    }
    index = found;
    return true;
}

bool ProgramFileContext::OverlayAtIndex(const handles::OverlayAreaHandle& area,
                                        std::uint64_t position, handles::OverlayHandle& overlay) {
    const handles::OverlayHandle found =
        State() ? State()->OverlayAt(area, position) : handles::NullOverlayHandle();
    if (found == handles::NullOverlayHandle()) {
        return false;
    }
    overlay = found;
    return true;
}

// ---- Active overlays. ----

void ProgramFileContext::NotifyOverlayActivated(const handles::OverlayAreaHandle& area,
                                                const handles::OverlayHandle& overlay) {
    // The event record: a first word 1, then the area's and the overlay's index.
    BreakpointNotice notice;
    notice.code = 1;
    notice.words = {0, 0, static_cast<std::uint32_t>(area.Index()), 0,
                    static_cast<std::uint32_t>(overlay.Index())};
    thread_->NotifyBreakpointManager(kOverlayActivatedEvent, notice);
}

void ProgramFileContext::ActivateOverlay(const handles::OverlayAreaHandle& area,
                                         const handles::OverlayHandle& overlay) {
    CObjFileMux* file = ProgramFile();
    if (file == nullptr || thread_ == nullptr) {
        return;
    }
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    thread_->SuppressAllBreakpoints(1, 0);
    State()->ActiveOverlays()[area] = overlay;
    // A bad overlay (the manager named an unused entry) is recorded but not selected; the
    // breakpoints still go back onto the target, where they were before the stop.
    if (!file->IsABadOverlayHandle(overlay)) {
        file->SetOverlay(area, overlay);
        thread_->SuppressAllBreakpoints(1, 0);
    }
    thread_->ActivateAllBreakpoints(1, 0);
}

void ProgramFileContext::ReapplyActiveOverlays() {
    CObjFileMux* file = ProgramFile();
    if (overlaySelectionCurrent || file == nullptr) {
        return;
    }
    overlaySelectionCurrent = true;
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    OverlayAreaList areas;
    file->OverlayAreas(areas);
    for (const handles::OverlayAreaHandle& area : areas) {
        handles::OverlayHandle active;
        if (ActiveOverlay(area, active) && !file->IsABadOverlayHandle(active)) {
            file->SetOverlay(area, active);
        }
    }
}

// ---- Texts. ----

std::string ProgramFileContext::OverlayAreaString(std::int32_t area, OverlayAreaList* areas) {
    CObjFileMux* file = ProgramFile();
    if (file == nullptr) {
        return kNoOverlayAreasText;
    }
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    OverlayAreaList localAreas;
    const OverlayAreaList& list = AreasFor(*file, areas, localAreas);
    if (list.empty() || area < 0) {
        return kNoOverlayAreasText;
    }
    if (!InRange(area, list.size())) {
        return (boost::format(kAreaOutOfRangeText) % area % (list.size() - 1)).str();
    }
    const handles::OverlayAreaHandle& handle = list[static_cast<std::size_t>(area)];
    const std::uint64_t start = file->StartAddr(handle).value;
    const std::uint64_t end = file->EndAddr(handle).value;
    return (boost::format(kAreaText) % start % (end - start)).str();
}

std::string ProgramFileContext::OverlayString(std::int32_t area, std::int32_t overlay,
                                              OverlayList* overlays, OverlayAreaList* areas) {
    CObjFileMux* file = ProgramFile();
    const std::string none = (boost::format(kNoOverlaysText) % area).str();
    if (file == nullptr) {
        return none;
    }
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    OverlayAreaList localAreas;
    const OverlayAreaList& list = AreasFor(*file, areas, localAreas);
    // An area outside the list has no overlays.
    OverlayList localOverlays;
    OverlayList outside;
    const OverlayList& choices =
        InRange(area, list.size())
            ? OverlaysFor(*file, list[static_cast<std::size_t>(area)], overlays, localOverlays)
            : outside;
    if (choices.empty() || overlay < 0) {
        return none;
    }
    if (!InRange(overlay, choices.size())) {
        return (boost::format(kOverlayOutOfRangeText) % overlay % (choices.size() - 1) % area)
            .str();
    }
    const handles::OverlayHandle& handle = choices[static_cast<std::size_t>(overlay)];
    const std::uint32_t size =
        static_cast<std::uint32_t>(file->EndAddr(handle).value - file->StartAddr(handle).value);
    std::string text = (boost::format(kOverlaySizeText) % size).str();
    // The ELF reader names an overlay that the debug information does not name "<bad overlay>".
    if (const char* own = file->OverlayName(handle);
        own != nullptr && *own != '\0' && std::strcmp(own, CELFOverlays::BadOverlayName()) != 0) {
        return text + own;
    }
    if (symbols::CHiSymbolTable* table = HiSymbolTable()) {
        symbols::CHiSymbolTable::ListH placed = table->OverlayedSymbols(handle);
        if (!table->IsABadHandle(placed)) {
            const symbols::CHiSymbolTable::SymH first = table->NextSymHandle(placed);
            if (!table->IsABadHandle(first)) {
                const char* declaration =
                    table->SymbolDeclaration(first, SizeContext(), true, false);
                if (declaration != nullptr && *declaration != '\0') {
                    return text + declaration;
                }
            }
        }
    }
    for (const auto& [lowTable, kind] : LoSymbolTables()) {
        static_cast<void>(kind);
        if (lowTable == nullptr) {
            continue;
        }
        symbols::CLoSymbolTable::ListH placed = lowTable->OverlayedSymbols(handle, handle);
        if (lowTable->IsABadHandle(placed)) {
            continue;
        }
        const handles::LoSymHandle first = lowTable->NextOverlayedSymbol(placed);
        const char* name = lowTable->IsABadHandle(first) ? nullptr : lowTable->Name(first);
        if (name != nullptr && *name != '\0') {
            return text + name;
        }
    }
    return text;
}

// ---- The overlay manager. ----

bool ProgramFileContext::LoadOverlayBinary(const std::string& path) {
    if (thread_ == nullptr) {
        return false;
    }
    const std::string name = symbols::JoinPath(ProgramFileDirectory(), path, '/');
    ProgramFileContext binary(*thread_, manager_);
    CDownLoadRequest request;
    request.path = name;
    request.flags = kOverlayBinaryLoadFlags;
    request.debugInfoOption = debugInfoOption;
    request.overlaySupport = overlaySupport;
    request.loadAddresses = loadAddresses;
    std::string messages;
    DummyProgress quiet;
    binary.Load(request, messages, quiet);
    if (messages.empty()) {
        return true;
    }
    zel::logger* logger = thread_->MessageLogger();
    if (logger != nullptr && logger->level() <= zel::log_level::error) {
        logger->log(zel::log_level::error, std::string(),
                    (boost::format(kOverlayBinaryFailedText) % name % messages).str());
    }
    return false;
}

int ProgramFileContext::OverlayEvent(const CBreakpointRequest& request) {
    if (overlayHandlingMode != 1 || thread_ == nullptr) {
        return 0;
    }
    switch (request.overlay_event) {
    case kOverlayManagerEntry: {
        std::uint32_t descriptor = 0;
        std::uint32_t entry = 0;
        std::uint32_t code = 0;
        if (!ReadManagerRegister(*thread_, kOverlayDescriptorRegister, descriptor) ||
            !ReadManagerRegister(*thread_, kOverlayEntryRegister, entry) ||
            !ReadManagerRegister(*thread_, kOverlayRequestRegister, code)) {
            return 0;
        }
        return SynchroniseOverlays(descriptor, entry, code, request);
    }
    case kDeferredOverlayActivation:
        return SynchroniseOverlays(0, 0, 0, request);
    default:
        return 0;
    }
}

int ProgramFileContext::SynchroniseOverlays(std::uint32_t descriptor, std::uint32_t entry,
                                            std::uint32_t code, const CBreakpointRequest& request) {
    CObjFileMux* file = ProgramFile();
    if (thread_ == nullptr || file == nullptr) {
        return 0;
    }
    if (request.overlay_event == kDeferredOverlayActivation) {
        ActivateOverlay(request.action_overlay_area, request.action_overlay);
        NotifyOverlayActivated(request.action_overlay_area, request.action_overlay);
        return 0;
    }
    if (request.overlay_event != kOverlayManagerEntry) {
        return 0;
    }
    CGenericThread& thread = *thread_;
    const std::uint32_t deferral = thread.GetOverlayHandling().OverlayWord();

    // The manager's descriptor: its name's length before it, the address of the overlay table
    // in the first 8-byte aligned word after the name.
    std::uint32_t nameLength = 0;
    std::uint32_t table = 0;
    if (!ReadManagerWord(thread, std::uint64_t(descriptor) - 4, 2, nameLength) ||
        !ReadManagerWord(thread, (std::uint64_t(descriptor) + nameLength + 7) & ~std::uint64_t(7),
                         4, table)) {
        return 0;
    }
    const std::uint64_t record = std::uint64_t(table) + 16 * std::uint64_t(entry);

    // The overlay binary the manager asks for: its name is read into a zeroed buffer one byte
    // longer than the name, so that it always ends there.
    bool binaryFailed = false;
    if (deferral == 0 && code == kLoadOverlayBinaryRequest) {
        std::uint32_t name = 0;
        std::uint32_t length = 0;
        if (ReadManagerWord(thread, record + 12, 4, name) &&
            ReadManagerWord(thread, std::uint64_t(name) - 4, 2, length) && length != 0) {
            std::vector<char> text(std::size_t(length) + 1, '\0');
            MemoryAccessOptions options;
            const MemoryAccessResults read =
                thread.ReadMemoryChecked(TargetAddress(name, 1), length, text.data(), options);
            if (read.AllSucceeded()) {
                binaryFailed = !LoadOverlayBinary(std::string(text.data()));
            }
        }
    }

    handles::OverlayAreaHandle area = handles::NullOverlayAreaHandle();
    handles::OverlayHandle overlay = handles::NullOverlayHandle();
    std::uint32_t used = 0;
    std::uint32_t placement = 0;
    std::uint32_t inArea = 0;
    if (ReadManagerWord(thread, record + 8, 4, used) && used != 0 &&
        ReadManagerWord(thread, record + 4, 4, placement) &&
        ReadManagerWord(thread, std::uint64_t(placement) + 16, 4, inArea)) {
        std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
        area = file->OverlayArea(TargetAddress(inArea, 1));
        if (!file->IsABadOverlayAreaHandle(area)) {
            if (code == kLoadOverlayBinaryRequest) {
                if (!OverlayAtIndex(area, entry, overlay)) {
                    overlay = handles::NullOverlayHandle();
                }
            } else {
                overlay = handles::AnyOverlayHandle();
            }
        }
    }

    integer_variant returnValue;
    const bool returnRead = thread.ReadRegisterInFrame(
        RegisterSpecification{thread.OverlayManagerRegister(kOverlayReturnRegister), 0, 0},
        returnValue, true, 4);
    if (deferral != 0) {
        // The change completes at the manager's return.
        CBreakpointRequest deferred(breakpoint_types::kCode, false);
        deferred.origin = breakpoint_origins::kNeverHalts;
        deferred.address = TargetAddress(returnRead ? returnValue.to_uint64() & 0xFFFFFFFFu : 0, 1);
        deferred.location_expression = deferred.address.ToString();
        deferred.overlay_event = kDeferredOverlayActivation;
        deferred.action_overlay_area = area;
        deferred.action_overlay = overlay;
        deferred.overlay_request = code;
        deferred.overlay_deferred = true;
        if (CGenericTarget* target = thread.target()) {
            std::string message;
            target->CreateFiledBreakpoint(thread.GetBreakpointThread(), deferred, message);
        }
        return 0;
    }

    ActivateOverlay(area, overlay);
    NotifyOverlayActivated(area, overlay);
    if (returnRead) {
        thread.WriteRegistersByIndex(
            RegisterSpecification{thread.OverlayManagerRegister(kOverlayResumeRegister), 0, 0},
            returnValue);
    }
    thread.WriteRegistersByIndex(
        RegisterSpecification{thread.OverlayManagerRegister(kOverlayResultRegister), 0, 0},
        integer_variant(std::int32_t(binaryFailed ? -1 : 0)));
    return 1;
}
