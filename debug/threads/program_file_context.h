#pragma once

// What a thread reaches of the program files its target was loaded with: the thread's view of
// them (overlays, sync addresses, sharing with child threads), the overlay records the symbol
// lookups fill, and the dynamic-loader state. The program-file subsystem fills these out.

#include "debug/targets/thread_stop_state.h"
#include "foundation/numbers/target_address.h"
#include "objfile/handles.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

class SyncAddresses;

// The program files of a target, as one container.
class ProgramFileContainer {
public:
    virtual ~ProgramFileContainer() = default;
    // The overlay area holding the address; the null area when none does. The any-area handle
    // stands for "any area" in lookups and is never the area of an address.
    virtual handles::OverlayAreaHandle OverlayAreaOf(const TargetAddress& address) = 0;
    // The overlay loaded in the area; the null overlay when none is.
    virtual handles::OverlayHandle LoadedOverlayIn(const handles::OverlayAreaHandle& area) = 0;
    // The absolute path the program was loaded from; empty while none is loaded.
    virtual std::string ProgramFileName() { return std::string(); }
    // The file's time stamp when it was loaded: the later of its modification and status-change
    // times, in seconds.
    virtual std::int64_t ProgramFileTime() { return 0; }
};

// A thread's view of the program files.
class ProgramFileContext {
public:
    // Sharing modes: a hardware thread's child, and an OS thread's.
    static constexpr std::uint32_t kShareWithChild = 2;
    static constexpr std::uint32_t kShareWithOSThread = 34;

    virtual ~ProgramFileContext() = default;
    // Null when no program file is loaded.
    virtual ProgramFileContainer* programFile() = 0;
    virtual bool UsesOverlays() = 0;
    virtual void ClearSyncAddresses() = 0;
    // Makes this context show what source shows, in the given mode.
    virtual void ShareFrom(ProgramFileContext& source, std::uint32_t mode) = 0;

    // The symbol side's answers for run requests. Without symbols there is no function and no
    // line information.
    // The start and end of the function whose code holds the address; false when none does.
    virtual bool FindFunctionRange(const TargetAddress& /*address*/, TargetAddress& /*start*/,
                                   TargetAddress& /*end*/) {
        return false;
    }
    // The source line of the address; an invalid position when it has no line information.
    virtual SourcePosition SourceLineAt(const TargetAddress& /*address*/) { return {}; }
    // Forgets what earlier steps cached about the program.
    virtual void ResetStepCaches() {}

    // Reads the program files again after they changed; nothing without program files.
    virtual void Refresh() {}
    // Follows the loading and unloading of shared libraries the text reports.
    virtual void UpdateSharedLibraries(const std::string& /*text*/) {}

    // Where the program files know instructions to begin; null when they know none.
    virtual SyncAddresses* GetSyncAddresses() { return nullptr; }
    // The symbol text for an address under the symbol flags (mode -2: an address-only lookup);
    // false when no symbol covers it.
    virtual bool AddressToSymbol(const TargetAddress& /*address*/, std::uint32_t /*flags*/,
                                 std::int32_t /*argument*/, std::string& /*symbol*/) {
        return false;
    }
};

// The overlay part of a symbol lookup's context.
struct OverlayContext {
    TargetAddress address;
    bool inOverlay = false;
    handles::OverlayAreaHandle area = handles::NullOverlayAreaHandle();
    // The caller named the overlay itself; it is not looked up.
    bool overlayGiven = false;
    handles::OverlayHandle overlay = handles::NullOverlayHandle();
};

// How overlays are handled: twelve words of settings.
struct OverlayHandling {
    std::array<std::uint32_t, 12> words{};
    friend bool operator==(const OverlayHandling& a, const OverlayHandling& b) {
        return a.words == b.words;
    }
};

// The dynamic loader's state as a thread tracks it.
struct SharedLibraryState {
    std::uint32_t flags = 0;
    // Loaded libraries by name, with their load address.
    std::map<std::string, std::uint64_t> libraries;
    const void* loader = nullptr;
};
