// Operations every thread model answers for its processor (inside CGenericThread): instruction
// sizes, stop texts, software breakpoints and stepping. The base answers as a processor that
// lacks them; each model replaces what its processor has.

// ---- Model operations. ----
// The instruction lengths the processor knows; the base knows only its longest.
virtual std::vector<std::uint8_t> GetInstrSizes();
// The address of the instruction before the one at address; the base answers the address.
virtual TargetAddress AlignToInstruction(const TargetAddress& address);
// The texts of a stop's error code pair (category, code); the base leaves both alone.
virtual void DescribeErrorCode(StatusWords code, std::string& text, std::string& detail);
// Builds the model's breakpoint object for the request; false, with a null object, when the
// model makes none.
virtual bool CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                              const CBreakpointRequest& request);
// The model's own breakpoint for the request, owned by the caller alone (a part of a multiple
// breakpoint); null when the model makes none of that kind. A breakpoint that cannot be made
// for want of resources throws its BreakpointError.
virtual std::unique_ptr<CBreakpoint> CreateOwnBreakpoint(const CBreakpointRequest& request);
// The bytes of the software-breakpoint instruction at an address; empty when there is none.
virtual std::vector<std::uint8_t> GetBreakpointInstruction(const TargetAddress& address,
                                                           std::uint32_t kind);
virtual bool IsBreakpointInstructionAt(const TargetAddress& address,
                                       const std::vector<std::uint8_t>& bytes);
virtual std::int32_t GetBreakpointInstructionSize(const TargetAddress& address);
virtual bool IsBreakpointHitAt(const TargetAddress& address);
virtual bool SupportsStepping();
// For a model that does not analyse its steps: whether the step of the record from the address
// runs to runTo, where a one-shot breakpoint stops it, rather than making one single step (a step
// over a call runs to the call's return address). The base has no such step: false.
virtual bool GetStepRunAddress(const StepRecord& step, const TargetAddress& address,
                               TargetAddress& runTo);
// The stepping method of the processor: defaultMethod whether steps use the default method,
// userChoiceApplies whether the method a user chose counts. The base offers none: both false, and
// false.
virtual bool GetStepMethod(bool& defaultMethod, bool& userChoiceApplies);
// Judges a stop after a step: true when the step's stop counts, with target set to where a
// separate step continues and skip to whether the stop is passed over.
virtual bool AnalyseStep(std::uint32_t stepKind, const StepRecord& step,
                         const TargetAddress& address, TargetAddress& target, ThreadStopState& stop,
                         bool& skip);
