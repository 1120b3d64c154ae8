/*
 * Carries out one load of a program into a target: it opens the file, writes or verifies its data,
 * reads its symbols and decides whether the file is kept. LoadProgramFile drives the steps on the
 * caller's thread: StartDownLoad opens the file and may start a worker, LoadSymbolsForDownLoad
 * reads the tables meanwhile, and FinishDownLoad waits for the worker and merges both outcomes.
 * The two sides meet in CDownLoadState: the worker reports through flags and texts that the caller
 * combines after the worker has ended. Failures travel as exceptions within each side and are
 * turned into texts at its outer edge, so FinishDownLoad runs after a failed start as well.
 */
#include "debug/download/program_download.h"

#include "debug/callstack/call_stack.h"
#include "debug/download/block_writers.h"
#include "debug/download/download_exception.h"
#include "debug/download/download_section_list.h"
#include "debug/download/load_log.h"
#include "debug/download/prog_file_address_translator.h"
#include "debug/download/progress.h"
#include "debug/targets/target.h"
#include "debug/targets/trace_data_collector.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "foundation/log/logger.h"
#include "library/message_catalogue.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

namespace download_text {
const char* const not_enough_memory = "Not enough memory to load debug information.";
// The first %s takes the text of the caller's side, the second the worker's.
const char* const errors_in_both_phases =
    "Error: There are errors for both debug information and binary data:\n\n%s\n\n%s";
} // namespace download_text

namespace {

// How long one wait for the worker lasts before the caller refreshes its progress display.
constexpr std::chrono::microseconds kJoinSlice(10000);

std::string CatalogueText(std::size_t number) {
    return Messages[number].str();
}

DownLoadException LoadFailure(const std::string& text) {
    return DownLoadException(DownLoadException::kError, text);
}

// Throws in place of returning null, so the steps of the load can use the reference without a
// check of their own.
CObjFileMux& ProgramFileOf(ProgramFileContext& context) {
    CObjFileMux* file = context.ProgramFile();
    if (file == nullptr)
        throw LoadFailure(CatalogueText(msg::kCannotOpenProgramFile));
    return *file;
}

// Posts a stop state of the load's thread: zero address, no text, value 0.
void PostStopState(CGenericThread& thread, const STPID& id, std::int32_t kind,
                   const TargetAddress& address = TargetAddress()) {
    if (CGenericTarget* target = thread.target())
        target->SetStopState(id, kind, address, std::string(), 0);
}

// The program file stops reporting to the load's progress wrapper and translating through its
// translator, both of which end with the load.
void EndProcessing(CDownLoadState& state, CObjFileMux& file) {
    // May run twice in one load, after the symbols and again in FinishDownLoad. The second Detach
    // finds no recorded file and changes nothing.
    file.SetProgress(nullptr);
    if (state.translator)
        state.translator->Detach();
}

// The PC value of an entry point on the thread.
integer_variant PCValue(const CGenericThread& thread, const TargetAddress& entry) {
    // The variant's width follows the thread's address kind. On a 32-bit thread the upper half is
    // cut: 0x100000100 becomes 0x100.
    if (thread.addressKind() == TargetAddress::kind_32)
        return integer_variant(static_cast<std::uint32_t>(entry.value));
    return integer_variant(static_cast<std::uint64_t>(entry.value));
}

template <class Writer>
void RunWriter(Writer& writer, CDownLoadParms& parameters) {
    // The warnings are taken over only when Run returns. If it throws, the field keeps its earlier
    // value and the worker's handler records the failure instead.
    writer.Run();
    parameters.verifyWarnings = writer.VerifyWarnings();
}

} // namespace

// ---- The load state. ----

CDownLoadParms::~CDownLoadParms() {
    // The worker uses the fields of this object by reference, so it must end before they are
    // destroyed.
    worker.Join();
}

CDownLoadState::CDownLoadState() = default;

CDownLoadState::~CDownLoadState() {
    // The worker writes through this state: it ends before anything here goes.
    parameters.reset();
    // Resumes only a collector that LoadProgramFile paused, and only after the worker has ended.
    // The collector is fetched again, and a target that no longer has one is accepted.
    if (collectorPaused && target != nullptr) {
        if (std::shared_ptr<CTraceDataCollector> collector = target->GetTraceDataCollector())
            collector->Resume();
    }
}

// ---- The notification catcher. ----

NotifyAppCatcher::NotifyAppCatcher(CDownLoadParms& parameters,
                                   std::shared_ptr<BreakpointManager> manager)
    : parameters_(&parameters), manager_(std::move(manager)), flags_(std::make_shared<Flags>()) {
    if (!manager_)
        return;
    // Kept so that the lambda can pass events on and the destructor can put the earlier callback
    // back.
    replaced_ = manager_->GetNotificationCallback();
    const STPID own = parameters_->context->TargetID();
    std::shared_ptr<Flags> flags = flags_;
    BreakpointManager::NotificationCallback replaced = replaced_;
    // The lambda holds copies and the shared flags, not this object, so a copy of the callback
    // that outlives the catcher still has valid data to write to.
    manager_->SetNotificationCallback(
        [own, flags, replaced](const STPID& id, std::uint32_t kind, const COSInfo* info) {
            // A program started on a core runs as a process of its own there: its thread is
            // announced, not the core.
            const bool ownCore = !own.NamesThread() && id.NamesThread() && id.CoreId() == own;
            // With the load on a whole core, an event for a thread of that core matches through
            // CoreId. With the load on a named thread, only that same identifier matches.
            if (id == own || ownCore) {
                if (kind == kProgramStarted) {
                    // The outcome is written before seen, because the poll in TargetLoadWorker
                    // stops on seen and then reads the outcome. Other kinds of event leave the
                    // flags alone and do not end the poll.
                    flags->success = true;
                    flags->seen = true;
                } else if (kind == kProgramNotStarted) {
                    flags->success = false;
                    flags->startFailed = true;
                    flags->seen = true;
                }
            }
            // Nobody before the catcher listened: there is no one to pass the event on to.
            if (replaced)
                replaced(id, kind, info);
        });
}

NotifyAppCatcher::~NotifyAppCatcher() {
    if (manager_)
        manager_->SetNotificationCallback(replaced_);
}

// ---- The steps. ----

void OpenProgramFile(ProgramFileContext& context, CDownLoadState& state) {
    // Taken first, as by every load of symbols: the deleter holds it while it waits for the
    // program file's operation lock, which the load holds.
    std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
    CObjFileMux& file = ProgramFileOf(context);
    // Installed before the file is read, since the file asks for translated section addresses
    // while it loads.
    if (state.translator)
        state.translator->InstallOn(file);
    const std::uint32_t owner = file.LoadProgram(state.request->path, context.debugInfoOption != 0,
                                                 context.overlaySupport != 0,
                                                 context.loadAddresses != 0, state.progressWrapper)
                                    .second;
    // Two failures are told apart: owner 0 means the file was not taken in at all, while IsFailed
    // covers a file that was taken in but could not be processed. Each has its own fallback text.
    if (owner == 0)
        throw LoadFailure(
            ComposeProgramFileError(file, CatalogueText(msg::kCannotOpenProgramFile)));
    if (file.IsFailed())
        throw LoadFailure(ComposeProgramFileError(file, ProgramFileGenericError()));
    if (file.IsExecutable())
        return;
    // A file that loads but is not executable is unloaded again before the error is thrown, so the
    // context is not left holding it for this path.
    file.Unload(state.request->path);
    std::string text = CatalogueText(msg::kProgramNotExecutable);
    if (!file.ErrorDetail().empty())
        text += ":\n" + file.ErrorDetail();
    throw LoadFailure(text);
}

// Kind 2 asks for a hard reset and every other value for a soft one; StartDownLoad does not call
// this for kind 0. A missing target counts as a failed reset, so the load stops before any data is
// written.
void ResetTargetForDownLoad(ProgramFileContext&, CDownLoadState& state, std::int32_t kind) {
    const bool hard = kind == 2;
    state.progress->Message(CatalogueText(hard ? msg::kStateHardReset : msg::kStateSoftReset));
    state.progress->Refresh();
    if (state.target == nullptr || !state.target->ResetForLoad(hard, false))
        throw LoadFailure(CatalogueText(msg::kProgramResetFailed));
    // Modes prepared before the reset no longer hold on the target, so they are forgotten. The
    // translator is refreshed for the same reason, and only after the reset has succeeded.
    state.thread->ForgetPreparedIsaModes();
    if (state.translator)
        state.translator->Refresh();
    ThreadConnection once(*state.thread, false);
}

// Collects the sections on the caller's thread first, so the worker starts with a finished list
// and errors in the file surface here as exceptions.
void StartBinaryDownLoad(ProgramFileContext& context, CDownLoadState& state) {
    CollectDownLoadSections(context, state);
    CObjFileMux& file = ProgramFileOf(context);
    if (file.IsFailed())
        throw LoadFailure(ComposeProgramFileError(file, ProgramFileGenericError()));
    CDownLoadParms& parameters = *state.parameters;
    // False for a verify-only load: the worker then goes through the same sections without
    // writing.
    const bool write = (state.requestFlags & download_request::kBinary) != 0;
    if ((state.requestFlags & download_request::kSynchronous) != 0) {
        DownLoadWorker(parameters, write);
        return;
    }
    // The lambda refers to parameters owned by the load state. That is sound because the
    // destructor of CDownLoadParms joins the worker before they go.
    parameters.worker.Start([&parameters, write] { DownLoadWorker(parameters, write); });
}

void StartDownLoad(ProgramFileContext& context, CDownLoadState& state) {
    const CDownLoadRequest& request = *state.request;
    const std::uint32_t flags = request.flags;
    CProgressEx& progress = *state.progress;
    CGenericThread& thread = *state.thread;

    // The options go into the context first because OpenProgramFile reads the debug information,
    // overlay and load address settings from there, not from the request.
    context.requestFlags = flags;
    context.debugInfoOption = request.debugInfoOption;
    context.overlaySupport = request.overlaySupport;
    context.loadAddresses = request.loadAddresses;
    context.loadSink = &progress;
    progress.BeginLoad(request);
    progress.SetRange(0, 100);
    progress.SetPosition(0);
    progress.SetSubRange(0, 100);
    progress.SetSubPosition(0);
    progress.Refresh();
    context.programFileTime = state.fileTime;

    // The earlier file is dropped unless the load is synchronous, or the request asks to keep an
    // open file and the context already names one.
    if ((flags & download_request::kSynchronous) == 0 &&
        !((flags & download_request::kKeepOpenFile) != 0 && !context.ProgramFileName().empty()))
        context.ReloadAndNotify(progress, false, (flags & download_request::kBinary) != 0);
    OpenProgramFile(context, state);
    // Stored a second time so that the value holds whatever the reload and the opening did to it.
    context.programFileTime = state.fileTime;

    auto parameters = std::make_unique<CDownLoadParms>();
    parameters->context = &context;
    parameters->flags = flags;
    parameters->path = request.path;
    parameters->commandLine = request.commandLine;
    parameters->progress = &progress;
    parameters->resetKind = request.resetKind;
    parameters->postLoadAction = request.postLoadAction;
    // These two pointers lead into the load state, so what the worker writes is what
    // FinishDownLoad reads, and a flag the caller clears is seen by the worker.
    parameters->binaryOk = &state.binaryOk;
    parameters->programStarted = &state.programStarted;
    parameters->entryPoint = ProgramEntryPoint(context);
    parameters->verify = (flags & download_request::kVerify) != 0;
    parameters->includeBss = (flags & download_request::kIncludeBss) != 0;
    // The state owns the parameters before any worker starts. If a later step throws,
    // FinishDownLoad can still find the worker and wait for it.
    state.parameters = std::move(parameters);

    // Such a thread has its target side do the loading, so no sections are collected and no reset
    // is made here. Without the binary or target-load flag no worker starts, and only the symbols
    // step follows.
    if ((flags & download_request::kSynchronous) == 0 && thread.LoadsProgramsItself()) {
        if ((flags & (download_request::kBinary | download_request::kTargetLoad)) != 0) {
            CDownLoadParms& started = *state.parameters;
            started.targetLoadWrites = (flags & download_request::kBinary) != 0;
            // The flag is inverted: setting kTargetLoadOption passes false.
            started.targetLoadSecondOption = (flags & download_request::kTargetLoadOption) == 0;
            started.worker.Start([&started] { TargetLoadWorker(started); });
        }
        return;
    }
    if ((flags & (download_request::kBinary | download_request::kVerify)) != 0) {
        if ((flags & download_request::kBinary) != 0) {
            // An operating system process is not reset, and neither is a target whose request has
            // reset kind 0. Verify-only loads skip this whole block, as they must leave the
            // running state alone.
            if (!thread.IsOSProcessThread() && request.resetKind != 0)
                ResetTargetForDownLoad(context, state, request.resetKind);
            if ((flags & download_request::kSynchronous) == 0)
                PostStopState(thread, state.targetId, 4);
        }
        // Done even when no reset took place, so that the section addresses collected next use the
        // current mapping.
        if (state.translator)
            state.translator->Refresh();
        StartBinaryDownLoad(context, state);
    } else if ((flags & download_request::kCheckSections) != 0) {
        // Only checks that the sections can be collected; nothing is written or compared.
        CollectDownLoadSections(context, state);
        CObjFileMux& file = ProgramFileOf(context);
        if (file.IsFailed())
            throw LoadFailure(ComposeProgramFileError(file, ProgramFileGenericError()));
    }
}

// Runs on the worker thread, or directly on the caller's thread for a synchronous load. Failures
// are stored in the parameters because an exception that left a thread function would end the
// process, and the caller could not catch it.
void DownLoadWorker(CDownLoadParms& parameters, bool write) {
    try {
        CGenericThread& thread = *parameters.context->OwningThread();
        // Held through a pointer so that it can be released early, before the stop states are
        // posted below.
        auto connection = std::make_shared<ThreadConnection>(thread, false);
        if (!connection->IsConnected())
            throw LoadFailure(CatalogueText(msg::kDownloadNoConnection));
        // Only an asynchronous write prepares the thread and sets the PC to the entry point.
        // Verify-only and synchronous runs leave the registers as they are.
        if ((parameters.flags & download_request::kSynchronous) == 0 && write) {
            thread.ClearSecondaryCachedState();
            if (!thread.PrepareForDownLoad(0))
                throw LoadFailure(CatalogueText(msg::kDownloadNoConnection));
            boost::shared_ptr<GlobalVrellLock> lock;
            if (thread.target() != nullptr)
                lock = thread.target()->LockInPlace();
            if (!thread.WriteRegistersByIndex(thread.GetPCRegister(),
                                              PCValue(thread, parameters.entryPoint)))
                throw LoadFailure(CatalogueText(msg::kEntryPointError));
        }
        parameters.progress->Refresh();
        // The segment writer takes the BSS choice and the section writer the gap filling choice,
        // so each of these options has an effect in one mode only.
        if (parameters.bySegments) {
            CSegmentDownLoader writer(thread, *parameters.progress, parameters.byteTotal,
                                      parameters.sections, parameters.verify, parameters.includeBss,
                                      write);
            RunWriter(writer, parameters);
        } else {
            CSectionDownLoader writer(thread, *parameters.progress, parameters.byteTotal,
                                      (parameters.flags & download_request::kGapFilling) != 0,
                                      parameters.sections, parameters.verify, write);
            RunWriter(writer, parameters);
        }
        if (parameters.postLoadAction == post_load_action::kRunWithoutSymbols &&
            *parameters.binaryOk) {
            // The connection is given up first, so the worker no longer holds it when the target
            // acts on the two states. Their order matters: 26 goes before 27.
            connection.reset();
            const STPID id = parameters.context->TargetID();
            PostStopState(thread, id, 26);
            PostStopState(thread, id, 27);
        }
    } catch (const DownLoadException& e) {
        // A warning keeps the flag as it is; a cancellation or an error clears it.
        if (e.Severity() != DownLoadException::kWarning)
            *parameters.binaryOk = false;
        // A cancellation clears the flag but leaves no text, so FinishDownLoad can tell it from an
        // error by the empty workerError.
        if (e.Severity() == DownLoadException::kError)
            parameters.workerError = e.what();
    } catch (const std::exception& e) {
        *parameters.binaryOk = false;
        parameters.workerError = e.what();
    }
}

// Has the target side load the program, then polls until a start or a failed start is reported, or
// until the caller clears binaryOk. Success here means that the program started, not merely that
// the load was accepted.
void TargetLoadWorker(CDownLoadParms& parameters) {
    try {
        CGenericThread& thread = *parameters.context->OwningThread();
        std::shared_ptr<BreakpointManager> manager;
        if (thread.target() != nullptr) {
            manager = thread.target()->GetBreakpointManager();
            // What the remote side reported before this load is not about its program.
            thread.HearRemoteReports();
        }
        // Installed before the load is requested, so that a start reported during TargetSideLoad
        // is caught too. It stays in place until the try block ends, then restores the earlier
        // callback.
        NotifyAppCatcher catcher(parameters, manager);
        bool accepted = false;
        {
            // The inner block closes this connection before the polling begins.
            ThreadConnection connection(thread, false);
            accepted = thread.TargetSideLoad(
                parameters.path, parameters.commandLine, parameters.targetLoadWrites,
                parameters.targetLoadSecondOption, *parameters.progress);
        }
        // Connected only for a moment at a time, so that the caller can use the target between
        // the polls. Without a breakpoint manager no notification can arrive: nothing to wait for.
        while (accepted && manager && !catcher.Seen() && *parameters.binaryOk) {
            ThreadConnection poll(thread, false);
            // What the remote side reported on its own is how the start becomes known.
            thread.HearRemoteReports();
            std::this_thread::sleep_until(std::chrono::steady_clock::now());
            std::this_thread::yield();
        }
        const bool success = catcher.Success();
        *parameters.binaryOk = *parameters.binaryOk && success;
        *parameters.programStarted = success;
        // A report that the program did not start ends the poll with success false: both result
        // flags become false, startError is filled and the progress object is cancelled.
        if (catcher.StartFailed())
            parameters.startError = CatalogueText(msg::kUnableToStartProgram);
        if (!*parameters.binaryOk)
            parameters.progress->Cancel();
    } catch (const std::exception& e) {
        *parameters.binaryOk = false;
        *parameters.programStarted = false;
        parameters.workerError = e.what();
    }
}

std::string WriteLoadLog(ProgramFileContext& context, CDownLoadState& state) {
    CObjFileMux& file = ProgramFileOf(context);
    // A copy, because the file's own list is cleared further down.
    const ObjFileWarnings warnings = file.Warnings();
    if (warnings.empty())
        return std::string();
    // The dummy logger keeps one path for both cases: without a log file, LogLoadWarnings still
    // sends details to the progress object and still finds the last hinted warning.
    std::unique_ptr<load_logger> logger;
    if (state.request->writeLoadLog != 0)
        logger = std::make_unique<actual_load_logger>(
            LoadLogPath(context.ProgramFileName(), state.targetId));
    else
        logger = std::make_unique<dummy_load_logger>();
    const std::string result = LogLoadWarnings(warnings, *logger, *state.progress);
    // Cleared so that a later load does not report the same warnings again.
    file.ClearWarnings();
    return result;
}

void LoadSymbolsForDownLoad(ProgramFileContext& context, CDownLoadState& state) {
    CObjFileMux& file = ProgramFileOf(context);
    const bool symbols = (state.requestFlags & download_request::kSymbols) != 0;
    file.SetLoadSymbols(symbols);
    if (symbols) {
        // Runs on the caller's thread while the worker may still be writing data.
        context.LoadTables(*state.progress);
    } else {
        // No table is read, so nothing else ends the file's processing: its phases end here, and
        // the load's progress ends complete as it does when the tables are read.
        std::lock_guard<SymbolAccessLock> lock(SymbolAccessLock::Global());
        file.SetProgress(state.progressWrapper);
        file.FinishLoadStages();
    }
    // The position is set to its present value just for the answer, which tells whether the load
    // may go on.
    const bool goOn = state.progress->SetPosition(state.progress->Position());
    // Comes before the throw below, so that a cancelled load does not leave the file pointing at
    // the wrapper or the translator.
    EndProcessing(state, file);
    if (!goOn)
        throw DownLoadCancelled();
    if (!symbols)
        return;
    if (file.IsFailed())
        throw LoadFailure(ComposeProgramFileError(file, CatalogueText(msg::kProgramFileCorrupt)));
    // Checked before the log is written: a file in this state ends the step here, and its warnings
    // are neither logged nor cleared.
    if (file.IsInternalError() || file.IsInconsistent())
        throw DownLoadDebugWarned(
            ComposeProgramFileError(file, CatalogueText(msg::kProgramFileCorrupt)));
    const std::string warned = WriteLoadLog(context, state);
    if (!warned.empty())
        throw DownLoadDebugWarned(warned);
}

void DiscardProgramFile(ProgramFileContext& context, CDownLoadState& state) {
    // The target's lock is taken before the symbol lock and outlasts it. Keep this order, since
    // two threads taking them in opposite orders could block each other.
    boost::shared_ptr<GlobalVrellLock> lock;
    if (state.target != nullptr)
        lock = state.target->LockInPlace();
    {
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        if (state.translator)
            state.translator->Detach();
        // The translator was detached first because it recognises only the context's current file,
        // and the reload may replace that file.
        context.Reload(*state.progress, false);
    }
    context.programFileTime = 0;
}

void RunToLocation(ProgramFileContext&, CDownLoadState& state, const std::string& location) {
    CGenericThread& thread = *state.thread;
    TargetAddress address;
    // Reported when the location is empty; otherwise EvaluateLocation supplies the text, and an
    // empty text means success.
    std::string error = "No location given";
    if (!location.empty()) {
        error = thread.EvaluateLocation(location, address);
        if (error.empty()) {
            PostStopState(thread, state.targetId, 8, address);
            return;
        }
    }
    // A bad location is only logged as a warning. The program is loaded by then, so the load still
    // counts as successful.
    zel::logger* logger = thread.MessageLogger();
    if (logger != nullptr && logger->level() <= zel::log_level::warning)
        logger->log(zel::log_level::warning, std::string(),
                    FormatMessage2(Messages[msg::kInvalidLocation], location, error));
}

void ApplyPostLoadAction(ProgramFileContext& context, CDownLoadState& state, std::int32_t action,
                         const std::string& location) {
    // Stop states are posted in the order they should take effect, so 2 comes before 6 or before
    // the run to a location.
    switch (action) {
    case post_load_action::kInitialise:
        PostStopState(*state.thread, state.targetId, 2);
        break;
    case post_load_action::kInitialiseAndRun:
        PostStopState(*state.thread, state.targetId, 2);
        PostStopState(*state.thread, state.targetId, 6);
        break;
    case post_load_action::kRunToLocation:
        PostStopState(*state.thread, state.targetId, 2);
        RunToLocation(context, state, location);
        break;
    default:
        // 3: the worker posted its stop states; 4 and others: nothing.
        break;
    }
}

std::string FinishDownLoad(ProgramFileContext& context, CDownLoadState& state,
                           std::string& errorText) {
    CProgressEx& progress = *state.progress;
    const std::uint32_t flags = state.requestFlags;
    progress.Refresh();
    // Repeated here for loads that threw before the symbols step could detach the file. It must
    // happen while the wrapper and translator still exist.
    if (CObjFileMux* file = context.ProgramFile())
        EndProcessing(state, *file);

    CDownLoadParms* parameters = state.parameters.get();
    if (parameters != nullptr && (flags & download_request::kSynchronous) == 0) {
        // Waits in slices of 10 ms so that the display stays alive. Clearing binaryOk on a cancel
        // also reaches the poll in TargetLoadWorker, which then stops waiting for the program to
        // start.
        while (parameters->worker.Joinable() && !parameters->worker.TryJoinFor(kJoinSlice)) {
            progress.Refresh();
            if (progress.Cancelled())
                state.binaryOk = false;
        }
    }
    if (parameters != nullptr) {
        // The worker has ended: what it recorded is read here, on the caller's thread.
        if (!parameters->startError.empty())
            errorText = errorText.empty() ? parameters->startError
                                          : errorText + "\n" + parameters->startError;
        if (!parameters->workerError.empty()) {
            if (!errorText.empty()) {
                // With "A" from the symbols side and "B" from the worker, the text becomes the
                // heading, a blank line, A, a blank line and B. Both phases count as failed, so
                // the file is dropped below.
                errorText = (boost::format(download_text::errors_in_both_phases) % errorText %
                             parameters->workerError)
                                .str();
                state.loadOk = false;
            } else {
                // Only the worker failed, so loadOk stays as it is and loaded symbols may survive
                // below.
                errorText = parameters->workerError;
            }
        } else if (!parameters->verifyWarnings.empty()) {
            // Data that did not read back as written is a warning of the load: the program is
            // there, but the caller must hear of it.
            errorText = errorText.empty() ? parameters->verifyWarnings
                                          : errorText + "\n" + parameters->verifyWarnings;
        }
    }

    // Texts can also be mere warnings, so a text alone does not mean failure. If both flags are
    // still true, the result is empty while errorText keeps the warning for the caller.
    if (errorText.empty() || state.loadOk) {
        progress.Refresh();
        if (state.binaryOk && state.loadOk) {
            // The written sections are the thread's before the program may run.
            if ((flags & download_request::kBinary) != 0) {
                ThreadConnection connected(*state.thread, false);
                HandLoadedSectionsToThread(state);
            }
            // Post-load actions need written data: a load of symbols alone leaves the target's
            // running state untouched.
            if (state.request->postLoadAction != post_load_action::kNone &&
                (flags & download_request::kBinary) != 0)
                ApplyPostLoadAction(context, state, state.request->postLoadAction,
                                    state.request->runToLocation);
            return std::string();
        }
        // With a text present, the file is kept in one case: the binary part failed, the rest went
        // well, and both binary and symbols were requested. The error is still returned, but the
        // symbols that were read stay usable.
        if (errorText.empty() && !state.programStarted) {
            errorText = CatalogueText(msg::kProgramFailedToStart);
            DiscardProgramFile(context, state);
        } else if (state.binaryOk || !state.loadOk ||
                   (flags & (download_request::kBinary | download_request::kSymbols)) !=
                       (download_request::kBinary | download_request::kSymbols)) {
            DiscardProgramFile(context, state);
        }
    } else {
        DiscardProgramFile(context, state);
    }
    return errorText;
}

// ---- The load. ----

std::string ProgramFileContext::LoadProgramFile(const CDownLoadRequest& request,
                                                std::string& errorText, CProgressEx& progress) {
    errorText.clear();
    CGenericThread* thread = OwningThread();
    // Leaves before OnProgramLoadStarting, so the thread hears neither a start nor an end for this
    // call.
    if (thread == nullptr || State() == nullptr) {
        errorText = CatalogueText(msg::kCannotOpenProgramFile);
        return errorText;
    }
    // The frames name functions of the tables that the load replaces.
    if (thread->callStack() != nullptr) {
        thread->callStack()->Clear();
    }
    // The thread hears how the load ended, whichever way it leaves here.
    struct LoadEnd {
        // Declared before the load state and therefore destroyed after it: when the thread hears
        // of a failure, the worker has ended and a paused collector has been resumed.
        CGenericThread& thread;
        bool loaded = false;
        ~LoadEnd() {
            if (!loaded)
                thread.OnProgramLoadFailed();
        }
    } end{*thread};
    thread->OnProgramLoadStarting();
    const std::uint32_t flags = request.flags;
    // Outlives the load state, whose worker reports through the progress object it wraps.
    CProgressDisplayWrapper wrapper(progress);
    CDownLoadState state;
    state.request = &request;
    state.requestFlags = flags;
    state.translator = std::make_unique<CProgFileAddressTranslator>(*thread, *this);
    state.targetId = TargetID();
    state.target = thread->target();
    if (state.target != nullptr) {
        std::uint64_t bytes = 0;
        std::shared_ptr<CTraceDataCollector> collector = state.target->GetTraceDataCollector();
        if (collector && collector->GetStatus(bytes)) {
            collector->Pause();
            // Recorded so that the state's destructor resumes the collector on every way out.
            state.collectorPaused = true;
        }
    }
    state.progress = &progress;
    state.progressWrapper = &wrapper;
    state.thread = thread;
    state.fileTime = (flags & download_request::kSynchronous) != 0 ? 1 : request.fileTime;
    state.includeBss = (flags & download_request::kIncludeBss) != 0;

    progress.SetBinaryPhase((flags & download_request::kBinary) != 0);
    progress.SetSymbolsPhase((flags & download_request::kSymbols) != 0);
    try {
        // This step may return with the worker still running; the symbols are then read alongside
        // it. If it throws, the symbols step is skipped.
        StartDownLoad(*this, state);
        LoadSymbolsForDownLoad(*this, state);
    } catch (const DownLoadException& e) {
        // A warning keeps loadOk and its text, an error clears loadOk and keeps its text, and a
        // cancellation clears loadOk without any text.
        if (e.Severity() != DownLoadException::kWarning)
            state.loadOk = false;
        if (e.Severity() != DownLoadException::kCancelled)
            errorText = e.what();
    } catch (const std::bad_alloc&) {
        errorText = download_text::not_enough_memory;
        state.loadOk = false;
    } catch (const std::exception& e) {
        // Any other failure is an error of the load like the others: the worker is still
        // waited for below, before the state it writes through goes.
        errorText = e.what();
        state.loadOk = false;
    }
    std::string result = FinishDownLoad(*this, state, errorText);
    // A thread that loads programs itself got the command line with its load request, so these
    // steps are skipped for it unless the load was synchronous.
    if (result.empty() && (flags & download_request::kBinary) != 0 &&
        ((flags & download_request::kSynchronous) != 0 || !thread->LoadsProgramsItself())) {
        if ((flags & download_request::kIsaModeMask) != 0) {
            const std::uint32_t mode = flags & download_request::kIsaModeMask;
            thread->SetIsaMode(mode);
            // The start-up option is a boot mode of the thread, which prepares the target for
            // it before the program starts.
            ThreadConnection connected(*thread, false);
            thread->ApplyBootMode(mode);
        }
        // A text returned here makes the whole load count as failed for the thread, although the
        // data is already in place.
        result = thread->SetCommandLine(request.commandLine);
    }
    if (result.empty()) {
        // Set before the call, so that LoadEnd stays silent even if OnProgramLoaded throws.
        end.loaded = true;
        thread->OnProgramLoaded();
    }
    return result;
}
