// Finishing a step request after a halt, and judging a stop at a breakpoint (inside
// CGenericThread). The model's step operations (AdvanceAddress, IsInDelaySlot, AnalyseStep,
// GetStepResult, the step-flag checks, PrefersSingleStep) decide how the step goes; the file
// server gets its say when the program waits at a request to the host.

// ---- Step completion. ----
// Flags words of a step: a step redirected into a delay slot, and a step over.
static constexpr std::uint32_t kRedirectedStepFlags = 0x20000;
static constexpr std::uint32_t kStepOverFlags = 0x20002;
// Option bit of a step record: a step that would have to go on inside a delay slot is refused.
static constexpr std::uint8_t kRefuseDelaySlotRedirect = 0x02;
// Breakpoint-manager events: a step waits at a file-server request the thread cannot single-step
// past (35), or cannot go on and has no file-server request to wait for (36).
static constexpr std::uint32_t kStepAtFileServerRequestEvent = 35;
static constexpr std::uint32_t kStepStalledEvent = 36;
// The warning of a refused delay-slot step (the address text fills it).
static const char* const kDelaySlotStepRefused;
// The warning of a step whose stop could not be planted (the address text fills it).
static const char* const kStepBreakpointRefused;

// Finishes one step of the record that starts at stopAddress: report tells whether the stop
// history is kept, done whether the step was completed without running the thread (the record's
// next address is then where the PC goes). A step the model analysed but did not complete runs the
// thread to a one-shot breakpoint planted at the step's next address, which the target removes
// once the thread has stopped; a step whose next address is its start cannot move and fails with
// the stalled-step event. A model that does not analyse steps makes one hardware or software
// single step of the instruction. False when the step cannot be made.
bool CompleteStep(StepRecord& step, const TargetAddress& stopAddress, ThreadStopState& stop,
                  bool& report, bool& atBreakpoint, bool& done);
// Judges a stop at the PC: true when it is no breakpoint stop, when a breakpoint that breaks after
// execution may stand, or when the thread's breakpoint there was set again (or a single step past
// a file-server request started); false otherwise.
bool HandleBreakpointStop(ThreadStopState& stop);

private:
// The file server is active and the program waits at a request to it.
bool FileServerRequestPending();
// Asks for a single step at the next resume; false, with the reason logged, when the thread
// cannot single-step.
bool RequestSingleStep(bool& started);
// Runs a step from stopAddress to a one-shot breakpoint planted at next: 1 when the thread can run,
// 0 when the step cannot be made (it would not move, or its stop cannot be planted), -1 when the
// stop at the start is a breakpoint stop that does not stand.
int RunStepToBreakpoint(const TargetAddress& next, const TargetAddress& stopAddress,
                        ThreadStopState& stop);
// Plants the one-shot breakpoint that stops an analysed step at address; false, with the reason
// logged, when none can be made there.
bool PlantStepBreakpoint(const TargetAddress& address);
// Takes out the thread's breakpoints at address for a step that runs from there; false, with the
// reason logged, when one cannot be taken out.
bool SuppressBreakpointsAt(const TargetAddress& address);
// Tells the target's breakpoint manager of a step event about this thread.
void NotifyStepEvent(std::uint32_t event);
// Warns on the target's logger.
void WarnStep(const std::string& text);

public:
