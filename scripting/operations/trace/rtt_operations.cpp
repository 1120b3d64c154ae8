// Collection of real-time trace through the current target's profiler into trace files, which
// needs a profiler that collects real-time trace (a target whose profiler does not raises
// ProfilerError "No profiler available"), and the reader of raw trace files.

#include "scripting/handler/handler.h"
#include "scripting/handler/trace/trace_collection.h"
#include "scripting/handler/trace/trace_state.h"
#include "scripting/operations/trace/thread_collection_peer.h"
#include "scripting/values/any.h"
#include "scripting/values/callback_adaptors.h"

namespace Scripting {

// Runs trace collection in steps (start, stop, download, progress) on the current target, and
// reads raw trace files through handles. Each collection call passes through this method, which
// begins the call and validates the target, then wraps the result in a ThreadCollectionPeer that
// lasts for that call only. The shorter overloads just fill in defaults and forward, so BeginCall
// runs once per script call. The raw file readers skip the target and share the handler's
// TraceState: open gives a handle, begin turns it into a session, and next reads from that
// session.
STPID Handler::RealTimeTraceTarget() {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    return target;
}

void Handler::RTTStartCollection(const std::string& rawFile) {
    RTTStartCollection(rawFile, std::string(), false, 0);
}

void Handler::RTTStartCollection(const std::string& rawFile, const std::string& processedFile) {
    RTTStartCollection(rawFile, processedFile, false, 0);
}

void Handler::RTTStartCollection(const std::string& rawFile, const std::string& processedFile,
                                 bool trigger) {
    RTTStartCollection(rawFile, processedFile, trigger, 0);
}

// The full form behind the three shorter ones, whose defaults are an empty processed file name, no
// trigger and mode 0.
void Handler::RTTStartCollection(const std::string& rawFile, const std::string& processedFile,
                                 bool trigger, int mode) {
    ThreadCollectionPeer peer(*registry_, RealTimeTraceTarget());
    StartCollection(peer, rawFile, processedFile, trigger, mode);
}

void Handler::RTTStopCollection() {
    RTTStopCollection(Any());
}

void Handler::RTTStopCollection(const Any& progress) {
    // The target is resolved before the progress argument is converted, so an invalid target is
    // reported first.
    ThreadCollectionPeer peer(*registry_, RealTimeTraceTarget());
    StopCollection(peer, MakeProgress(this, progress));
}

void Handler::RTTDownloadData(const std::string& rawFile) {
    RTTDownloadData(rawFile, std::string(), 0, Any());
}

void Handler::RTTDownloadData(const std::string& rawFile, const std::string& processedFile) {
    RTTDownloadData(rawFile, processedFile, 0, Any());
}

void Handler::RTTDownloadData(const std::string& rawFile, const std::string& processedFile,
                              std::uint32_t count) {
    RTTDownloadData(rawFile, processedFile, count, Any());
}

// The shorter forms arrive here with a count of 0 and an empty progress value.
void Handler::RTTDownloadData(const std::string& rawFile, const std::string& processedFile,
                              std::uint32_t count, const Any& progress) {
    ThreadCollectionPeer peer(*registry_, RealTimeTraceTarget());
    DownloadCollection(peer, rawFile, processedFile, count, MakeProgress(this, progress));
}

std::uint32_t Handler::RTTGetProgress() {
    ThreadCollectionPeer peer(*registry_, RealTimeTraceTarget());
    return CollectionProgress(peer);
}

// Raw trace files are read without a target: the table is the handler's.
int Handler::RTTRawFileOpen(const std::string& file) {
    BeginCall();
    return traceState().rawFiles.Open(file);
}

void Handler::RTTRawFileClose(int handle) {
    BeginCall();
    traceState().rawFiles.Close(handle);
}

Any Handler::RTTRawSampleCount(int handle) {
    BeginCall();
    return traceState().rawFiles.SampleCount(handle);
}

int Handler::RTTRawBegin(int handle) {
    // Uses a count of 100 when the script gives none.
    return RTTRawBegin(handle, 100);
}

int Handler::RTTRawBegin(int handle, int count) {
    BeginCall();
    // Raises a zero or negative count to 1, so 0 and -5 both become 1 while 100 passes unchanged.
    return traceState().rawFiles.Begin(handle, count > 0 ? count : 1);
}

// Expects the number returned by RTTRawBegin, not the file handle from RTTRawFileOpen; both are
// plain ints, so the compiler cannot catch a mix-up.
Any Handler::RTTRawNext(int session) {
    BeginCall();
    return traceState().rawFiles.Next(session);
}

} // namespace Scripting
