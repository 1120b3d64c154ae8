// The disassembly view's entry points (inside CVORN::DisassemblyView): both find the target of
// the identifier's core part and answer false when there is none.

bool Disassemble(const STPID& id, DisassemblyRequest request, DisassemblyResult& result,
                 std::uint32_t symbolFlags) const;
bool DisassembleAddress(const STPID& id, const TargetAddress& address, DisassemblyResult& result,
                        bool mustAlign, bool tracing) const;
