#pragma once

// The state of one program load: what the calling thread keeps on its stack, and the
// parameters that it shares with the load's worker thread.

#include "debug/download/download_request.h"
#include "debug/download/download_worker_thread.h"
#include "debug/targets/stpid.h"
#include "foundation/numbers/target_address.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBrenmoorProgress;
class CGenericTarget;
class CGenericThread;
class CProgFileAddressTranslator;
class CProgressEx;
class ProgramFileContext;

struct DownLoadSection {
    // The section table's attribute byte: 0x08 executable, 0x40 a segment.
    std::uint32_t attributes = 0;
    // Bytes in the file.
    std::uint32_t size = 0;
    // In bytes: the element's memory size times the unit of its memory type.
    std::uint32_t memorySize = 0;
    std::uint32_t alignment = 0;
    // Where the bytes are written.
    TargetAddress address;
    // Where the program runs them, placed as the address is.
    TargetAddress runAddress;
    std::string name;
    std::int32_t wordSize = 0;
    std::int32_t memoryType = 0;
    // Held by the program file, valid while it is loaded; null when the element has none.
    const std::uint8_t* contents = nullptr;
};

// What the writers of one load work from. Filled before the worker starts; the worker then
// writes only its own results (the two texts below and the flags it points to), which the
// caller reads after the join.
struct CDownLoadParms {
    CDownLoadParms() = default;
    CDownLoadParms(const CDownLoadParms&) = delete;
    CDownLoadParms& operator=(const CDownLoadParms&) = delete;
    // Waits for a worker still running before anything it uses goes.
    ~CDownLoadParms();

    DownLoadWorkerThread worker;
    ProgramFileContext* context = nullptr;
    std::uint32_t flags = 0;
    std::string path;
    std::string commandLine;
    // The worker's error; empty when none.
    std::string workerError;
    // The writers' verify warnings; empty when everything read back as written.
    std::string verifyWarnings;
    // What the target said when it could not start the program of a target-side load.
    std::string startError;
    CProgressEx* progress = nullptr;
    std::int32_t resetKind = 0;
    std::int32_t postLoadAction = post_load_action::kNone;
    // The load state's flags.
    std::atomic<bool>* binaryOk = nullptr;
    std::atomic<bool>* programStarted = nullptr;
    // What to write, in file order.
    std::vector<DownLoadSection> sections;
    float byteTotal = 0;
    // A target-side load: write the image, and the second option handed to the thread.
    bool targetLoadWrites = false;
    bool targetLoadSecondOption = false;
    TargetAddress entryPoint;
    bool bySegments = true;
    bool verify = false;
    bool includeBss = false;
};

// The state of one load, on the stack of the load.
struct CDownLoadState {
    CDownLoadState();
    CDownLoadState(const CDownLoadState&) = delete;
    CDownLoadState& operator=(const CDownLoadState&) = delete;
    // Joins a worker still running, then resumes trace collection when the load paused it.
    ~CDownLoadState();

    const CDownLoadRequest* request = nullptr;
    // The request's flags.
    std::uint32_t requestFlags = 0;
    STPID targetId;
    bool collectorPaused = false;
    CProgressEx* progress = nullptr;
    // What the program file reports to while it is opened and read.
    CBrenmoorProgress* progressWrapper = nullptr;
    // Shared with the worker and the notification catcher.
    std::atomic<bool> programStarted{true};
    std::atomic<bool> binaryOk{true};
    // Caller only.
    bool loadOk = true;
    std::unique_ptr<CDownLoadParms> parameters;
    // The target that is reset, given stop states and holds the trace data collector.
    CGenericTarget* target = nullptr;
    CGenericThread* thread = nullptr;
    float byteTotal = 0;
    std::int64_t fileTime = 0;
    std::unique_ptr<CProgFileAddressTranslator> translator;
    bool includeBss = false;
};
