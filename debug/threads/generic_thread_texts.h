// Texts, user settings and the instruction-set identity of a thread that the facade reads and
// sets (inside CGenericThread).

// ---- Thread texts. ----
// The status name of a run status; empty for a status without one.
std::string GetThreadName(std::uint32_t runStatus) {
    return GetRunStatusText(runStatus);
}
// "= Cat<category>:Code<0x..>:'detail' " for the error code the thread holds, as the model
// describes it; empty while the thread holds none.
std::string ErrorDescription();
void SetErrorCode(StatusWords code) {
    errorCode_[0] = code.first;
    errorCode_[1] = code.second;
}
// A free text a script or model attaches to the thread; empty until one is set.
const std::string& GetThreadText() const {
    return threadText_;
}
void SetThreadText(const std::string& text) {
    threadText_ = text;
}

// ---- User settings. ----
// The stepping method a user chose; the thread only keeps it for the stepping code.
std::uint8_t GetUserSteppingMethod() const {
    return userSteppingMethod_;
}
void SetUserSteppingMethod(std::uint8_t method) {
    userSteppingMethod_ = method;
}
// Set when a script listens for the target's standard output.
std::uint8_t GetOutputListenerFlag() const {
    return outputListenerFlag_;
}
void SetOutputListenerFlag(std::uint8_t flag) {
    outputListenerFlag_ = flag;
}

// ---- Instruction-set identity. ----
// The instruction-set code the thread was made for: its processor type code.
std::uint32_t GetLastISA() const {
    return GetProcessorType();
}

private:
std::string threadText_;
std::uint8_t userSteppingMethod_ = 0;
std::uint8_t outputListenerFlag_ = 0;

public:
