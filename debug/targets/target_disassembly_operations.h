// Disassembly of a thread's instructions by its target (inside CGenericTarget). Every operation
// names the thread by identifier and answers false for one the target does not have.

// ---- Disassembly. ----
// Disassembles the instruction at address, reading its bytes from the thread, with hexvals and
// effaddrs, tracing when asked and must_align when asked.
bool DisassembleAddress(const STPID& thread, const TargetAddress& address,
                        DisassemblyResult& result, bool mustAlign, bool tracing);
// Reads the instruction's bytes from the thread and decodes them; symbol flags go to the
// program files' symbol lookup when the request asks for symbolics.
bool DisassembleRequest(const STPID& thread, const DisassemblyRequest& request,
                        DisassemblyResult& result, std::uint32_t symbolFlags);
// The form of listings: undecodable bytes, and instructions that would run across a known
// instruction start or the program counter, become data directives.
bool DisassembleSynced(const STPID& thread, const DisassemblyRequest& request,
                       DisassemblyResult& result, std::uint32_t symbolFlags);
// Replaces the marked addresses and numbers of the operand texts by symbol names.
void SymbolizeOperands(const STPID& thread, const DisassemblyRequest& request,
                       DisassemblyResult& result, std::uint32_t symbolFlags);
