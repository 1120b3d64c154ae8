// The thread's profiler target (inside CGenericThread).

// ---- Profiling. ----
// The target profilers reach the thread through, never null; a thread model with a profiler
// answers its own. The base answers one without a profiler, embedded in the thread.
virtual CVornProfilerInterface* GetProfilerInterface();

private:
CProfilerTargetNoProfiler noProfiler_{this};

public:
