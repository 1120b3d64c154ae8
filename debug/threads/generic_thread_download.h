// What a program download asks of a thread before it writes a program (inside CGenericThread).

// One section or segment as the thread's section check sees it.
struct DownLoadSectionCheck {
    std::int32_t wordSize = 0;
    std::uint32_t alignment = 0;
    std::uint64_t memorySize = 0;
    std::uint64_t size = 0;
    bool executable = false;
    std::int32_t addressSpace = 0;
    TargetAddress address;
    TargetAddress loadAddress;
    std::string name;
};
// Drops the thread's per-program caches and program sections before a new program's sections
// are collected.
virtual void ResetForDownLoad();
// A warning for a section the thread will not accept or treats specially; empty when none (the
// base accepts every section).
virtual std::string CheckDownLoadSection(const DownLoadSectionCheck& section);
// One problem the thread's code check found in code about to be written.
struct DownLoadCodeProblem {
    // A message of the catalogue that says what is wrong.
    std::string message;
    TargetAddress address;
    // The offending instruction word.
    std::uint32_t instruction = 0;
};
// Checks length bytes of code (a section with the executable attribute) that are about to be
// written at the address; the base finds no problem.
virtual std::vector<DownLoadCodeProblem>
CheckDownLoadCode(const TargetAddress& address, std::uint64_t length, const std::uint8_t* data);
// The memory type that holds a load address of an address space; the base has only type 0.
virtual std::uint32_t MemoryTypeFor(std::int32_t addressSpace, const TargetAddress& address);

// Programs reach such a thread through a target-side load instead of memory writes: the owning
// target loads by target, or the thread runs under Linux. Never an OS process thread.
virtual bool LoadsProgramsItself();
// A process of an OS: a software thread with OS information that is not a kernel thread. The
// target is not reset for a load onto one.
virtual bool IsOSProcessThread();
// Connects the thread and sets up the instruction-set mode for the program (0: the default mode
// 2) unless it is already set up: the mode's configuration register is written and the mode
// marked. False when the connection or the register write fails.
virtual bool PrepareForDownLoad(std::uint32_t isaMode);
// The register that sets up an instruction-set mode; empty when the mode needs none (the base).
virtual std::string IsaModeConfigurationRegister(std::uint32_t isaMode);
// The value written to that register for the mode.
virtual integer_variant IsaModeConfigurationValue(std::uint32_t isaMode);
// Forgets which modes are set up, as a reset of the core does.
void ForgetPreparedIsaModes() {
    preparedIsaModes_.clear();
}
// Asks the thread's comms to load and start the program on the remote side; true when the
// request was accepted. The base's comms load nothing and refuse.
virtual bool TargetSideLoad(const std::string& path, const std::string& commandLine, bool writes,
                            bool secondOption, CProgressEx& progress);
// Hands what the remote side reported on its own since it was last asked (an OS stub's packets)
// to the thread's comms, which turn it into thread events, taking the registry lock when there
// may be something to hear.
void HearRemoteReports();
// A load of a program onto the thread begins; the reload of its program file on the way is part
// of it. The load ends in OnProgramLoaded or OnProgramLoadFailed. The base does nothing.
virtual void OnProgramLoadStarting();
// A program was put on the thread; models refresh what they know of it. The base does nothing.
virtual void OnProgramLoaded();
// A load that began ended without a program put on the thread. The base does nothing.
virtual void OnProgramLoadFailed();
// The program file of a hardware thread was reloaded: models drop what they derived from the old
// one. The base does nothing.
virtual void ProgramFileChanged();
// An object a thread may hold beside its call stack, emptied before a binary download and when
// the program-file state is cleared.
class SecondaryCachedState {
public:
    virtual ~SecondaryCachedState();
    virtual void Clear(int level, int scope) = 0;
};
SecondaryCachedState* GetSecondaryCachedState() const {
    return secondaryState_.get();
}
void SetSecondaryCachedState(std::shared_ptr<SecondaryCachedState> state) {
    secondaryState_ = std::move(state);
}
// Clear(1, 1) on the secondary state, when there is one.
void ClearSecondaryCachedState();
// Evaluates a location expression on the thread; the error text is empty on success.
virtual std::string EvaluateLocation(const std::string& text, TargetAddress& address);

private:
std::set<std::uint32_t> preparedIsaModes_;
std::shared_ptr<SecondaryCachedState> secondaryState_;

public:
