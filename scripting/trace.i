// RealTimeTraceData and StatisticalProfiler: what XQ's CreateRealTimeTrace and
// CreateStatisticalProfiler hand out. A script owns its reference, never the object: the XQ
// object's tables keep the objects, and a call through a reference whose object is gone raises
// Error. TraceThread: what XQ's TraceMemorySource hands out, owned by the script; dropping one
// whose thread runs stops the thread. Its destroy deletes it and takes the ownership from the
// proxy, which then deletes nothing when it goes.

%{
#include "scripting/handler/trace/trace_references.h"
#include "scripting/handler/trace/trace_thread.h"
%}

%include <attribute.i>

%nodefaultctor Scripting::RealTimeTraceDataReference;
%nodefaultctor Scripting::StatisticalProfilerReference;
%nodefaultctor Scripting::TraceThread;
%delobject Scripting::TraceThread::destroy;
#ifdef SWIGJAVA
// Java's proxy forgets the object that destroy deleted: its delete and finalizer skip it.
%typemap(javaout) void Scripting::TraceThread::destroy {
    $jnicall;
    swigCMemOwn = false;
    swigCPtr = 0;
  }
#endif
%rename(RealTimeTraceData) Scripting::RealTimeTraceDataReference;
%rename(StatisticalProfiler) Scripting::StatisticalProfilerReference;
%attribute(Scripting::RealTimeTraceDataReference, int, access_count, GetAccessCount, SetAccessCount);

// The operations of SampleSearch.
%constant int RealTimeTraceData_INITIALISE = Scripting::RealTimeTraceData::INITIALISE;
%constant int RealTimeTraceData_SEARCH_FORWARD = Scripting::RealTimeTraceData::SEARCH_FORWARD;
%constant int RealTimeTraceData_SEARCH_BACKWARD = Scripting::RealTimeTraceData::SEARCH_BACKWARD;
%constant int RealTimeTraceData_NEXT_THREAD = Scripting::RealTimeTraceData::NEXT_THREAD;
%constant int RealTimeTraceData_PREVIOUS_THREAD = Scripting::RealTimeTraceData::PREVIOUS_THREAD;
%constant int RealTimeTraceData_FIND_NEAREST_TO_METRIC =
    Scripting::RealTimeTraceData::FIND_NEAREST_TO_METRIC;
%constant int RealTimeTraceData_FIND_BY_PACKET_INDEX =
    Scripting::RealTimeTraceData::FIND_BY_PACKET_INDEX;

namespace Scripting {

class RealTimeTraceDataReference {
public:
    std::string LoadAndProcessEventData(const std::string& fileName,
                                        const Scripting::Any& progress = Scripting::Any());
    Scripting::Any GetTraceSettings();
    void SetTraceSettings(int metric, int resolution,
                          const Scripting::Any& progress = Scripting::Any());
    Scripting::Any TaskList();
    Scripting::Any TaskActivity(unsigned long long start, unsigned long long end);
    Scripting::Any Samples(unsigned int threadIndex, unsigned int taskRecord,
                           unsigned long long start, unsigned long long end);
    Scripting::Any CachedTaskActivity(unsigned long long start, unsigned long long end);
    Scripting::Any CachedSamples(unsigned int threadIndex, unsigned long long start,
                                 unsigned long long end);
    Scripting::Any PerformanceCounters(unsigned long long start, unsigned long long end);
    Scripting::Any SampleSearch(unsigned int operation, unsigned int threadIndex, int task,
                                unsigned int sample, unsigned int metricValue);
    Scripting::Any GetSetupConfigurationDescription();
    int GetAccessCount() const;
    void SetAccessCount(int count);
};

class TraceThread {
public:
    virtual void Start() = 0;
    virtual int Stop() = 0;
    virtual ~TraceThread();
    virtual void destroy();
};

class StatisticalProfilerReference {
public:
    void SetSetting(const std::string& name, unsigned long long value);
    Scripting::Any GetSettings();
    void ProfileFromTraceFile(const std::string& fileName,
                              const Scripting::Any& progress = Scripting::Any());
    void Start(unsigned int first, unsigned int second,
               const Scripting::Any& progress = Scripting::Any());
    void Stop(const Scripting::Any& progress = Scripting::Any());
    int NumberOfSamplesCollected() const;
    unsigned int NumberOfFunctionSamples() const;
    unsigned int NumberOfAddressSamples() const;
    unsigned int NumberOfLineSamples() const;
    Scripting::Any ReadFunctionSamples(int first, int count) const;
    Scripting::Any ReadAddressSamples(int first, int count) const;
    Scripting::Any ReadLineSamples(int first, int count) const;
    Scripting::Any ReadLineCoverage() const;
    Scripting::Any ReadFunctionCoverage() const;
    Scripting::Any GetReferenceFrame(unsigned int index) const;
    bool Collecting() const;
};

} // namespace Scripting
