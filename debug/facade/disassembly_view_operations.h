// The disassembly view's entry points (inside CVORN::DisassemblyView): both find the target of
// the identifier's core part and answer false when there is none.

bool Disassemble(const STPID& id, DisassemblyRequest request, DisassemblyResult& result,
                 std::uint32_t symbolFlags) const;
bool DisassembleAddress(const STPID& id, const TargetAddress& address, DisassemblyResult& result,
                        bool mustAlign, bool tracing) const;
// One instruction at the address, decoded from the thread's memory with hexadecimal values and
// effective addresses: the result's size is the instruction's. It is the decoding of
// DisassembleAddress, under the name the profiler's instruction counting asks for.
bool DisassembleAt(const STPID& id, const TargetAddress& address, DisassemblyResult& result,
                   bool mustAlign, bool tracing) const {
    return DisassembleAddress(id, address, result, mustAlign, tracing);
}
