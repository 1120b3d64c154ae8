#pragma once

// A Linux application's shared libraries as its dynamic loader maps them. After a program file
// is loaded onto a thread, the loader's own symbols give the address of its notification
// function, where the thread keeps a breakpoint; at each stop there the thread reads the list of
// objects the loader has mapped from the OS stub and the symbols of the libraries that came and
// went are added to and removed from the thread's program file. What the user should know goes
// out as text on the thread's shared-library channel (notification kind 64).

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CGenericThread;

// One object of the loader's list. A base of 0 stands for the main program.
struct SharedLibrary {
    // Where the library file was found on the host; empty when it was not.
    std::string path;
    // The name the target reports, the key of the sets.
    std::string name;
    TargetAddress base;
};

struct SharedLibraryNameOrder {
    using is_transparent = void;
    bool operator()(const SharedLibrary& a, const SharedLibrary& b) const {
        return a.name < b.name;
    }
    bool operator()(const SharedLibrary& a, const std::string& b) const { return a.name < b; }
    bool operator()(const std::string& a, const SharedLibrary& b) const { return a < b.name; }
};

using SharedLibrarySet = std::set<SharedLibrary, SharedLibraryNameOrder>;

// A thread's view of its loader: where the loader keeps its list, the libraries whose symbols
// the thread holds, and where their files are looked for.
class SharedLibraryState {
public:
    // The search paths are read from their source at each use, so that a change of the
    // target's setting is seen at once.
    using SearchPathSource = std::function<std::vector<std::string>()>;

    SharedLibraryState() = default;
    explicit SharedLibraryState(SearchPathSource searchPaths)
        : searchPaths_(std::move(searchPaths)) {}

    // All zero (kind 0) until the notifier is installed.
    const TargetAddress& LoaderDataAddress() const { return loaderData_; }
    void SetLoaderDataAddress(const TargetAddress& address) { loaderData_ = address; }
    bool Installed() const { return loaderData_.kind != TargetAddress::kind_unset; }

    const SharedLibrarySet& Loaded() const { return loaded_; }
    SharedLibrarySet& Loaded() { return loaded_; }

    std::vector<std::string> SearchPaths() const {
        return searchPaths_ ? searchPaths_() : std::vector<std::string>();
    }
    // Takes the loader address and the libraries of other; the search paths stay this state's.
    void TakeLoaderView(const SharedLibraryState& other) {
        loaderData_ = other.loaderData_;
        loaded_ = other.loaded_;
    }

private:
    TargetAddress loaderData_;
    SharedLibrarySet loaded_;
    SearchPathSource searchPaths_;
};

// A thread's state, whose search paths are its target's setting as it stands at each use.
SharedLibraryState MakeSharedLibraryState(CGenericThread& thread);

// The texts of the shared-library channel.
namespace shared_library_text {
extern const char* const no_search_paths;
extern const char* const loader_not_found;
extern const char* const loader_not_found_end;
extern const char* const notifier_not_installed;
extern const char* const loaded_main;
extern const char* const main_not_loaded;
extern const char* const library_not_loaded;
extern const char* const library_loading;
extern const char* const library_loaded;
extern const char* const library_unloading;
extern const char* const library_unloaded;
} // namespace shared_library_text

// The channel's notification kind.
constexpr std::uint32_t kSharedLibraryNotification = 64;
// The size of the buffer the loaded-object list is read into.
constexpr std::uint32_t kLoadedObjectListSize = 8192;
// What a loader symbol that is not found looks up as.
constexpr std::uint64_t kLoaderSymbolMissing = ~std::uint64_t(0);

// The host path of the library: the name's last component in each directory in turn (symbolic
// links followed); empty when it is in none.
std::string FindSharedLibraryFile(const std::vector<std::string>& searchPaths,
                                  const std::string& name);

// The value of a symbol of the thread's current symbol context (the low-level symbol tables of
// its program file), tried as given and then with a leading "_"; all ones when neither is found.
std::uint64_t LookUpLoaderSymbol(CGenericThread& thread, const std::string& symbolName);

// The libraries of a list the loader reported: big-endian words, a state word, then records of
// length, base and NUL-terminated name. Names the state knows keep their known record. The parse
// ends, keeping what it read, at a record that does not get past its own head and name or runs
// past the valid bytes, and at a name without its NUL; the valid count is taken as at most the
// buffer's size.
SharedLibrarySet ParseLoadedObjectList(const SharedLibraryState& state,
                                       const std::vector<std::uint8_t>& buffer,
                                       std::uint32_t validBytes, std::uint32_t addressKind);

// Brings the thread's program file in line with the list: a changed main program is reloaded,
// new libraries added at their bases and vanished ones removed (only while the list's state word
// is 0).
void UpdateSharedLibraries(SharedLibraryState& state, CGenericThread& thread,
                           const std::vector<std::uint8_t>& buffer, std::uint32_t validBytes);

// Finds the loader the program file names, reads its symbols and plants the thread's
// shared-library breakpoint on its notification function. Nothing for a thread already
// installed or a statically linked program.
void InstallSharedLibraryNotifier(CGenericThread& thread, const std::string& programFilePath);

// Sends prefix + subject + "\n" on the thread's shared-library channel; nothing without a
// notifier.
void ReportSharedLibraryMessage(CGenericThread& thread, const std::string& subject,
                                const std::string& prefix);
