/*
 * Keeps the symbols in a thread's program file in step with the objects that the target's dynamic
 * loader has mapped. Installation finds the loader's file on the host, works out where the loader
 * runs from the thread's PC, and records the breakpoint address and the address of the loader's
 * list. An update parses a list already read from the target, compares it with the set held in
 * SharedLibraryState, and then reloads the main program, adds new libraries and removes vanished
 * ones, in that order. That set is the memory between updates, so it must change together with the
 * program file. Outcomes go to the user as text on the thread's channel.
 */
#include "debug/threads/shared_libraries.h"

#include "debug/download/download_request.h"
#include "debug/download/progress.h"
#include "debug/osaware/scoped_program_file_context.h"
#include "debug/targets/target.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "symbols/lo_symbol_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <exception>
#include <utility>

namespace shared_library_text {
// Texts that end in a newline are sent as they stand or close a longer message. Those that end in
// a space are prefixes, with the path and newline added by the sender.
const char* const no_search_paths =
    "No shared library search paths defined, symbols for shared libs will not be loaded.\n";
const char* const loader_not_found = "Unable to find dynamic loader library - ";
const char* const loader_not_found_end =
    ", debug information for shared libraries will not be loaded\n";
const char* const notifier_not_installed =
    "Unable to install shared library notifier, symbols for shared libraries will not be "
    "loaded.\n";
const char* const loaded_main = "Loaded symbols for new main program ";
const char* const main_not_loaded = "Failed to load symbols for new main program ";
const char* const library_not_loaded = "Failed to load symbols for ";
const char* const library_loading = "Loading symbols for ";
const char* const library_loaded = "Loaded symbols for ";
const char* const library_unloading = "Unloading symbols for ";
const char* const library_unloaded = "Unloaded symbols for ";
} // namespace shared_library_text

namespace {

namespace text = shared_library_text;

// The flags word of the loads of this file: symbols only.
constexpr std::uint32_t kSharedLibraryLoadFlags =
    download_request::kSymbols | download_request::kTargetLoadOption;
// A record's length and base come before its name.
constexpr std::uint32_t kRecordHead = 8;
// The state word stands before the records, so the first record starts at offset 4.
constexpr std::uint32_t kListHead = 4;
// The name lookups of the low-level tables in every address space.
constexpr int kEveryAddressSpace = -2;

// Both separators count, so "/lib/ld.so.1" gives "ld.so.1". A name without a separator comes back
// whole, and one that ends in a separator gives an empty string.
std::string LastPathComponent(const std::string& name) {
    const std::string::size_type slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// stat follows symbolic links, so a link counts only when what it points to exists.
bool HostFileExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Does not check the range: the caller must make sure that four bytes follow the position. Bytes
// 00 00 01 2c give 300 on a host of either byte order.
std::uint32_t BigWord(const std::vector<std::uint8_t>& buffer, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | buffer[at + i];
    }
    return value;
}

// A 64-bit value as an address of the kind: the upper half dropped for 32-bit addresses.
TargetAddress LoaderAddress(std::uint64_t value, std::uint32_t kind) {
    return TargetAddress(value, kind, 0, 0);
}

// The first table that knows the name decides, with the first symbol it found. The lock is taken
// here although InstallSharedLibraryNotifier already holds it when it gets here through
// LookUpLoaderSymbol, so the lock must let its owner in again.
std::optional<std::uint64_t> LowTableValue(CGenericThread& thread, const std::string& name) {
    ProgramFileContext* context = thread.GetProgramFileContext();
    if (context == nullptr) {
        return std::nullopt;
    }
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    for (const auto& entry : context->LoSymbolTables()) {
        if (entry.first == nullptr) {
            continue;
        }
        std::deque<handles::LoSymHandle> found;
        if (entry.first->LookUp(name.c_str(), found, kEveryAddressSpace) > 0 && !found.empty()) {
            return entry.first->AbsAddr(found.front()).value;
        }
    }
    return std::nullopt;
}

// The interpreter a program file names; empty for a file that names none or cannot be read.
std::string InterpreterOf(CGenericThread& thread, const std::string& path) {
    ProgramFileContext* context = thread.GetProgramFileContext();
    if (context == nullptr || !context->ObjFileManager()) {
        return std::string();
    }
    std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
    // The program just loaded onto the thread names its loader itself; another file is opened
    // on its own.
    if (CObjFileMux* loaded = context->ProgramFile()) {
        // The paths are compared as text, so another spelling of the same file goes the longer way
        // below and opens it separately.
        if (context->ProgramFileName() == path) {
            return loaded->LoaderName();
        }
    }
    // Locking, as the thread's program file is: the two may share the file.
    const std::unique_ptr<CObjFileMux> file = CObjFileMux::Create(
        context->ObjFileManager().get(), 1, static_cast<int>(thread.addressKind()));
    // A zero here means the load failed. The empty answer is the same as for a program without a
    // loader, so the installer ends without a message.
    if (file->LoadProgram(path, false, false, false, nullptr).second == 0) {
        return std::string();
    }
    return file->LoaderName();
}

// The three bytes are passed by position and have the same type, so the compiler does not catch a
// swap: debug info option, overlay support, load addresses.
CDownLoadRequest SharedLibraryLoadRequest(const std::string& path, std::uint8_t first,
                                          std::uint8_t second, std::uint8_t third,
                                          std::int32_t fileTime) {
    CDownLoadRequest request;
    request.path = path;
    request.flags = kSharedLibraryLoadFlags;
    request.debugInfoOption = first;
    request.overlaySupport = second;
    request.loadAddresses = third;
    request.postLoadAction = post_load_action::kNone;
    request.fileTime = fileTime;
    return request;
}

// The later of the file's modification and status-change times; now when it cannot be read.
std::int32_t ReloadTimeStamp(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return static_cast<std::int32_t>(std::time(nullptr));
    }
    // A file copied into place with its old modification time kept still gets a new status-change
    // time, so the later of the two shows the replacement.
    return static_cast<std::int32_t>(std::max(status.st_mtime, status.st_ctime));
}

// Sends the text as it stands on the thread's shared-library channel.
void SendOnChannel(CGenericThread& thread, const std::string& whole) {
    CGenericTarget* target = thread.target();
    // Without a target or a notifier the text is dropped, so callers need no check of their own.
    TargetNotifier* notifier = target != nullptr ? target->GetNotifier() : nullptr;
    if (notifier != nullptr) {
        notifier->Output(thread.id(), kSharedLibraryNotification, whole);
    }
}

// The search paths are read again here, not taken from the caller's copy, and with none set
// nothing is sent.
void ReportLoaderFailure(CGenericThread& thread, const SharedLibraryState& state) {
    if (!state.SearchPaths().empty()) {
        SendOnChannel(thread, text::notifier_not_installed);
    }
}

void ReloadMainProgram(SharedLibraryState& state, CGenericThread& thread,
                       const std::string& mainPath, CProgressEx& progress) {
    ProgramFileContext* context = thread.GetProgramFileContext();
    if (context == nullptr) {
        return;
    }
    // The path may come from a record kept since an earlier list, so its last component is looked
    // up again under the present search paths.
    const std::string path = FindSharedLibraryFile(state.SearchPaths(), mainPath);
    // The options come from the thread's present context, so the new program is loaded with the
    // settings of the old one.
    const CDownLoadRequest request =
        SharedLibraryLoadRequest(path, context->debugInfoOption, context->overlaySupport,
                                 context->loadAddresses, ReloadTimeStamp(path));
    std::string errorText;
    // The returned text describes a failure; an empty one means success.
    const std::string failure = context->LoadProgramFile(request, errorText, progress);
    ReportSharedLibraryMessage(thread, path,
                               failure.empty() ? text::loaded_main : text::main_not_loaded);
}

// The counter belongs to the caller and goes up once per library handled, failed ones included, so
// that progress goes on from where the main program's reload left it.
void LoadNewLibraries(SharedLibraryState& state, CGenericThread& thread,
                      const SharedLibrarySet& newSet, CProgressEx& progress,
                      std::int32_t& counter) {
    for (const SharedLibrary& library : newSet) {
        // A base of 0 is the main program, which ReloadMainProgram deals with, and a name in the
        // loaded set was handled by an earlier update.
        if (library.base.value == 0 || state.Loaded().count(library.name) != 0) {
            continue;
        }
        progress.SetPosition(counter + 1);
        // A library not found on the host has no path, so the failure message falls back on the
        // name the target reported.
        const std::string shown = library.path.empty() ? library.name : library.path;
        bool loaded = false;
        ProgramFileContext* context = thread.GetProgramFileContext();
        if (context != nullptr) {
            progress.Message(text::library_loading + library.path);
            CObjFileMux* file = context->ProgramFile();
            // A library that was not found on the host has nothing to load.
            if (file != nullptr && !library.path.empty()) {
                std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
                CProgressDisplayWrapper wrapped(progress);
                // The last argument is false only for a GDB server target; a thread without a
                // target passes true.
                loaded = file->LoadSharedObject(library.path, library.base.value, nullptr, &wrapped,
                                                !(thread.target() != nullptr &&
                                                  thread.target()->IsGdbServerTarget())) != 0;
                if (loaded && thread.comms()) {
                    thread.comms()->LoadSymbols(*file);
                }
            }
        }
        if (loaded) {
            // Room enough: "0x", at most 16 digits, a space and the NUL take 20 bytes. A library
            // at 0x40000000 is reported as "0x40000000 Loaded symbols for " and its path.
            char base[32];
            std::snprintf(base, sizeof base, "0x%llx ",
                          static_cast<unsigned long long>(library.base.value));
            ReportSharedLibraryMessage(thread, library.path,
                                       std::string(base) + text::library_loaded);
            progress.Message(text::library_loaded + library.path);
            // The context cannot be null here, because loaded is set only inside the check for it.
            context->ClearSyncAddresses();
        } else {
            ReportSharedLibraryMessage(thread, shown, text::library_not_loaded);
        }
        // Also after a failure: a library that fails is not tried again while it stays mapped.
        state.Loaded().insert(library);
        ++counter;
    }
}

// Must run after LoadNewLibraries: the assignment at its end makes the whole new list count as
// loaded, so new libraries would otherwise be passed over.
void UnloadVanishedLibraries(SharedLibraryState& state, CGenericThread& thread,
                             const SharedLibrarySet& newSet, CProgressEx& progress) {
    ProgramFileContext* context = thread.GetProgramFileContext();
    if (context != nullptr) {
        for (const SharedLibrary& library : state.Loaded()) {
            if (library.base.value == 0 || newSet.count(library.name) != 0) {
                continue;
            }
            progress.Message(text::library_unloading + library.path);
            CObjFileMux* file = context->ProgramFile();
            bool removed = false;
            if (file != nullptr) {
                std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
                removed = file->Unload(library.path) != 0;
            }
            // The set also holds libraries whose load failed, so the message depends on something
            // having been removed.
            if (removed) {
                ReportSharedLibraryMessage(thread, library.path, text::library_unloaded);
                progress.Message(text::library_unloaded + library.path);
                context->ClearSyncAddresses();
            }
        }
    }
    // Done after the loop, which walks the old set, and also when there is no context. Names known
    // before keep their old records in the new set, and with them the path that a later Unload
    // needs.
    state.Loaded() = newSet;
}

} // namespace

std::string FindSharedLibraryFile(const std::vector<std::string>& searchPaths,
                                  const std::string& name) {
    if (name.empty()) {
        return std::string();
    }
    // The target's directories are ignored: "/lib/libc.so.6" with the search path "/opt/root" is
    // looked for as "/opt/root/libc.so.6". Earlier directories win.
    const std::string component = LastPathComponent(name);
    for (const std::string& directory : searchPaths) {
        std::string joined = directory;
        // An empty directory gets no slash, which would turn the name into one at the root; it is
        // looked up relative to the working directory.
        if (!joined.empty() && joined.back() != '/') {
            joined += '/';
        }
        joined += component;
        if (HostFileExists(joined)) {
            return joined;
        }
    }
    return std::string();
}

std::uint64_t LookUpLoaderSymbol(CGenericThread& thread, const std::string& symbolName) {
    // The optional tells a symbol whose value is 0 from one that is missing. Every table is tried
    // with the plain name before the underscore is added.
    if (const std::optional<std::uint64_t> value = LowTableValue(thread, symbolName)) {
        return *value;
    }
    if (const std::optional<std::uint64_t> value = LowTableValue(thread, "_" + symbolName)) {
        return *value;
    }
    return kLoaderSymbolMissing;
}

SharedLibrarySet ParseLoadedObjectList(const SharedLibraryState& state,
                                       const std::vector<std::uint8_t>& buffer,
                                       std::uint32_t validBytes, std::uint32_t addressKind) {
    SharedLibrarySet found;
    const std::size_t valid = std::min<std::size_t>(validBytes, buffer.size());
    std::size_t offset = kListHead;
    std::vector<std::string> searchPaths;
    bool pathsRead = false;
    while (offset < valid) {
        // The loop condition keeps the offset below the valid count, so this subtraction cannot
        // wrap, and both words can be read once it passes.
        if (valid - offset < kRecordHead) {
            break;
        }
        const std::uint32_t length = BigWord(buffer, offset);
        const std::uint32_t base = BigWord(buffer, offset + 4);
        const std::size_t nameAt = offset + kRecordHead;
        // The search for the NUL runs to the end of the buffer, which may lie past the valid
        // bytes. The length check below rejects such a name, since no length can then both cover
        // it and stay inside the valid count.
        const auto nameEnd = std::find(buffer.begin() + static_cast<std::ptrdiff_t>(nameAt),
                                       buffer.end(), std::uint8_t(0));
        if (nameEnd == buffer.end()) {
            break;
        }
        const std::string name(buffer.begin() + static_cast<std::ptrdiff_t>(nameAt), nameEnd);
        // The record must reach past its head and name's NUL and stay inside the valid bytes:
        // otherwise the next one would be read where it cannot be.
        const std::size_t recordEnd = nameAt + name.size() + 1;
        // With "libc.so" at offset 4, the name starts at 12 and the record ends at 20, so the
        // length must be at least 16; a larger one allows padding. Since an accepted length is at
        // least 9, the offset always moves on and the loop ends.
        if (length < recordEnd - offset || length > valid - offset) {
            break;
        }
        // When a name appears twice, its first record is kept.
        if (found.count(name) == 0) {
            const auto known = state.Loaded().find(name);
            if (known != state.Loaded().end()) {
                found.insert(*known);
            } else {
                // The search paths are fetched at most once for a list, and not at all when its
                // names are all known.
                if (!pathsRead) {
                    searchPaths = state.SearchPaths();
                    pathsRead = true;
                }
                found.insert(SharedLibrary{FindSharedLibraryFile(searchPaths, name), name,
                                           LoaderAddress(base, addressKind)});
            }
        }
        offset += length;
    }
    return found;
}

void UpdateSharedLibraries(SharedLibraryState& state, CGenericThread& thread,
                           const std::vector<std::uint8_t>& buffer, std::uint32_t validBytes) {
    const SharedLibrarySet newSet =
        ParseLoadedObjectList(state, buffer, validBytes, thread.addressKind());
    // A reply too short to hold the state word is no consistent list: taken as one, it would
    // unload every library.
    const std::uint32_t listState =
        validBytes >= kListHead && buffer.size() >= kListHead ? BigWord(buffer, 0) : 1;
    const std::vector<std::string> searchPaths = state.SearchPaths();

    std::string mainPath;
    // The set is ordered by name, so if several records had base 0, the first by name would be
    // taken.
    for (const SharedLibrary& library : newSet) {
        if (library.base.value == 0) {
            mainPath = library.path;
            break;
        }
    }
    const std::string resolved = FindSharedLibraryFile(searchPaths, mainPath);
    std::string current;
    if (ProgramFileContext* context = thread.GetProgramFileContext()) {
        if (CObjFileMux* file = context->ProgramFile()) {
            std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
            const char* simple = file->SimpleName();
            // The loaded program is looked up in the same search paths as the reported one, so two
            // host paths are compared. A program loaded from "/build/app" while "/opt/root/app" is
            // on the search path resolves to the latter on both sides and is not reloaded.
            current = FindSharedLibraryFile(searchPaths, simple != nullptr ? simple : "");
        }
    }
    // A main program that is not found on the host leaves the present one in place.
    const bool mainChanged = !resolved.empty() && resolved != current;

    // Counts what there is to do, but only zero matters: a stop that changed nothing returns
    // before any load or message. Additions and removals count only when the state word is 0.
    std::size_t work = mainChanged ? 1 : 0;
    if (listState == 0) {
        for (const SharedLibrary& library : newSet) {
            work += library.base.value != 0 && state.Loaded().count(library.name) == 0;
        }
        for (const SharedLibrary& library : state.Loaded()) {
            work += library.base.value != 0 && newSet.count(library.name) == 0;
        }
    }
    if (work == 0) {
        return;
    }
    DummyProgress progress;
    std::int32_t counter = 0;
    if (mainChanged) {
        ReloadMainProgram(state, thread, mainPath, progress);
        // With the set empty, the list's libraries all count as new and are loaded onto the new
        // program file. This happens even if the reload failed. If the state word is not 0, they
        // wait for a later update.
        state.Loaded().clear();
        // The main program took the first progress position, so the first library gets the second.
        counter = 1;
    }
    if (listState == 0) {
        LoadNewLibraries(state, thread, newSet, progress, counter);
        UnloadVanishedLibraries(state, thread, newSet, progress);
    }
}

void InstallSharedLibraryNotifier(CGenericThread& thread, const std::string& programFilePath) {
    SharedLibraryState& state = thread.SharedLibraries();
    // The state counts as installed only once the last line of this function has run, so an
    // attempt that failed earlier can be made again.
    if (state.Installed()) {
        return;
    }
    const std::string interpreter = InterpreterOf(thread, programFilePath);
    if (interpreter.empty()) {
        return;
    }
    const std::vector<std::string> searchPaths = state.SearchPaths();
    const std::string path = FindSharedLibraryFile(searchPaths, interpreter);
    if (path.empty()) {
        // Two causes, two texts: no search paths are set at all, or the loader is in none of them.
        if (searchPaths.empty()) {
            SendOnChannel(thread, text::no_search_paths);
        } else {
            SendOnChannel(thread,
                          text::loader_not_found + interpreter + text::loader_not_found_end);
        }
        return;
    }

    const std::uint32_t kind = thread.addressKind();
    // Declared outside the block because they are used after the temporary context has ended.
    std::uint64_t notifier = 0;
    std::uint64_t loaderData = 0;
    {
        std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
        // Created after the lock, so it is destroyed before the lock is released, on the early
        // returns as well. The loader's symbols go into this context, not into the thread's own.
        const ScopedProgramFileContext temporary(thread, true);
        ProgramFileContext* context = thread.GetProgramFileContext();
        if (context == nullptr) {
            ReportLoaderFailure(thread, state);
            return;
        }
        DummyProgress quiet;
        std::string errorText;
        if (!context->LoadProgramFile(SharedLibraryLoadRequest(path, 1, 1, 0, 0), errorText, quiet)
                 .empty()) {
            ReportLoaderFailure(thread, state);
            return;
        }
        CObjFileMux* file = context->ProgramFile();
        TargetAddress pc;
        bool pcRead = false;
        // A thread whose comms refuse the PC has none to report.
        try {
            pcRead = thread.GetFramePC(pc, true);
        } catch (const std::exception&) {
        }
        if (file == nullptr || !pcRead) {
            ReportLoaderFailure(thread, state);
            return;
        }
        const std::uint64_t entry = file->EntryPoint().value;
        // This holds only while the thread stands at the loader's entry point, as at the start of
        // a dynamically linked program. With entry 0x1a00 and PC 0x2aaa9a00 the bias is
        // 0x2aaa8000, so a function at 0x11000 runs at 0x2aab9000. A PC below the entry wraps, and
        // the additions below wrap it back.
        const std::uint64_t bias = pc.value - entry;
        // Both lookups must happen inside this block, where the thread's context holds the
        // loader's tables.
        const std::uint64_t stateFunction = LookUpLoaderSymbol(thread, "_dl_debug_state");
        const std::uint64_t dataVariable = LookUpLoaderSymbol(thread, "_dl_debug_addr");
        // A loader without its notification function or list gives nothing to stop at.
        if (stateFunction == kLoaderSymbolMissing || dataVariable == kLoaderSymbolMissing) {
            ReportLoaderFailure(thread, state);
            return;
        }
        notifier = stateFunction + bias;
        loaderData = dataVariable + bias;
    }
    // The breakpoint comes first: if setting it throws, the loader address stays unset and the
    // thread does not count as installed.
    thread.SetSharedLibraryBreakpoint(LoaderAddress(notifier, kind));
    state.SetLoaderDataAddress(LoaderAddress(loaderData, kind));
}

void ReportSharedLibraryMessage(CGenericThread& thread, const std::string& subject,
                                const std::string& prefix) {
    // The prefix goes out first although it is the last parameter.
    SendOnChannel(thread, prefix + subject + "\n");
}
