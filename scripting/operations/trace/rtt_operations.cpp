// Collection of real-time trace through the current target's profiler into trace files, and
// the reader of raw trace files. Both need a profiler that collects real-time trace; a target
// whose profiler does not raises ProfilerError "No profiler available".

#include "scripting/handler/handler.h"
#include "scripting/handler/trace/trace_collection.h"
#include "scripting/operations/trace/thread_collection_peer.h"
#include "scripting/values/any.h"
#include "scripting/values/callback_adaptors.h"

namespace Scripting {

namespace {

const char* const no_profiler = "No profiler available";

} // namespace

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

void Handler::RTTStartCollection(const std::string& rawFile, const std::string& processedFile,
                                 bool trigger, int mode) {
    ThreadCollectionPeer peer(*registry_, RealTimeTraceTarget());
    StartCollection(peer, rawFile, processedFile, trigger, mode);
}

void Handler::RTTStopCollection() {
    RTTStopCollection(Any());
}

void Handler::RTTStopCollection(const Any& progress) {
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

void Handler::RTTDownloadData(const std::string& rawFile, const std::string& processedFile,
                              std::uint32_t count, const Any& progress) {
    ThreadCollectionPeer peer(*registry_, RealTimeTraceTarget());
    DownloadCollection(peer, rawFile, processedFile, count, MakeProgress(this, progress));
}

std::uint32_t Handler::RTTGetProgress() {
    ThreadCollectionPeer peer(*registry_, RealTimeTraceTarget());
    return CollectionProgress(peer);
}

// Raw trace files are written by a real-time trace collection; without one there is no reader.
int Handler::RTTRawFileOpen(const std::string&) {
    ThrowDeferredException();
    throw ProfilerError(no_profiler);
}

void Handler::RTTRawFileClose(int) {
    ThrowDeferredException();
    throw ProfilerError(no_profiler);
}

Any Handler::RTTRawSampleCount(int) {
    ThrowDeferredException();
    throw ProfilerError(no_profiler);
}

int Handler::RTTRawBegin(int handle) {
    return RTTRawBegin(handle, 100);
}

int Handler::RTTRawBegin(int, int) {
    ThrowDeferredException();
    throw ProfilerError(no_profiler);
}

Any Handler::RTTRawNext(int) {
    ThrowDeferredException();
    throw ProfilerError(no_profiler);
}

} // namespace Scripting
