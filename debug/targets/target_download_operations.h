// What a program load asks of its target (inside CGenericTarget).

// ---- Program load. ----
// Resets the core for a load, hard or soft; withoutSymbols as for Reset. False on failure.
virtual bool ResetForLoad(bool hard, bool withoutSymbols);
// Stores a request of kind for the thread the identifier names, or for every thread of the core
// when it names the core; a non-zero value defers the run or stop command. False when no thread
// took it.
virtual bool SetStopState(const STPID& id, std::int32_t kind, const TargetAddress& address,
                          const std::string& text, std::int32_t value);
// Holds the registry's lock (the facade's entry-point lock) while the holder lives; empty
// without a registry.
boost::shared_ptr<GlobalVrellLock> LockInPlace();
// The collector a profiler with a trace mechanism installs; null when none.
std::shared_ptr<CTraceDataCollector> GetTraceDataCollector() const {
    return traceCollector_;
}
void SetTraceDataCollector(std::shared_ptr<CTraceDataCollector> collector) {
    traceCollector_ = std::move(collector);
}
// Ends the installed collector's thread, which reads this core's threads; it stays installed.
void StopTraceDataCollector() noexcept;
// The core takes its programs through a target-side load.
bool LoadsByTarget() const {
    return loadsByTarget_;
}
void SetLoadsByTarget(bool loads) {
    loadsByTarget_ = loads;
}
// Hands an event of the remote side about a thread (a program started or failed to, ...) to the
// breakpoint manager's notification callback; dropped without a manager or a callback.
void NotifyApplication(const STPID& id, std::uint32_t kind, const COSInfo* info);

private:
std::shared_ptr<CTraceDataCollector> traceCollector_;
bool loadsByTarget_ = false;

public:
