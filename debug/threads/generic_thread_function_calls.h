// Target function calls and the width and access queries of the expression evaluator (inside
// CGenericThread).

// ---- Target function calls. ----
// The registers a target function call changes, kept to be put back after the call.
struct SavedCallContext {
    std::vector<std::uint8_t> mainContext;
    // Registers a model keeps one by one, by number.
    std::map<std::uint32_t, integer_variant> registers;
};
// The base keeps the main register context; false when it cannot be read.
virtual bool SaveCallContext(SavedCallContext& saved);
// Writes back what SaveCallContext kept; false when a write fails.
virtual bool RestoreCallContext(const SavedCallContext& saved);
// Prepares the target to run the function at address with the arguments and answers the
// address it returns to, and a state word for ReadFunctionResult. The base builds no call frame:
// false, with an empty message.
virtual bool BuildFunctionCall(const TargetAddress& address, const CGenericTypeHandle& function,
                               const std::vector<variant>& arguments, TargetAddress& returnAddress,
                               std::uint32_t& state, std::string& message);
// The value the function returned, read once the thread halted at the return address; the base
// has none to read.
virtual bool ReadFunctionResult(const CGenericTypeHandle& function, std::uint32_t state,
                                variant& value);

// ---- Widths and access classes. ----
// Whether the registers are 64 bits wide; the base answers by the address size kind.
virtual bool Is64Bit();
// Whether the width of one address unit of the space, rounded up to bytes, is bytes.
bool IsAccessUnitSize(std::uint32_t space, std::uint32_t bytes);
// Whether the thread can classify accesses to the space (canClassify); the base cannot.
virtual bool CanClassifyAccess(bool& canClassify, std::uint32_t space);
// One access-class byte per address of the range (0 ends the meaningful part, 2 write-only);
// the base classifies nothing and answers false.
virtual bool ClassifyAccess(const TargetAddress& address, std::uint64_t count,
                            std::vector<std::uint8_t>& classes, std::uint32_t space);
// The bytes of one memory word of the space and how many of its bits are significant.
void MemoryWordInformation(std::uint32_t space, std::uint32_t& bytes, std::uint32_t& bits);
