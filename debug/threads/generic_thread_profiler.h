// The thread's profiler interface (inside CGenericThread).

// ---- Profiling. ----
// The interface profilers reach the thread through; a thread model with a profiler gives its
// own. The base gives one without a profiler, made on first use and kept as long as the thread.
virtual CVornProfilerInterface* GetProfilerTarget();

private:
// Shared, so that the thread needs the interface's type only where it is made.
std::shared_ptr<CVornProfilerInterface> profilerTarget_;

public:
