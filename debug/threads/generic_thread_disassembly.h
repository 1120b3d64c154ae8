// The thread's disassembler front end (inside CGenericThread).

// ---- Disassembly. ----
// The model's front end; the base, for models that bring none, shows every 4 bytes as data.
virtual std::shared_ptr<CGenericDisassembler> CreateDisassembler();
// The front end, made on first use (the data-only one when the model's cannot be made); a
// thread that uses its parent's breakpoints takes its parent's.
CGenericDisassembler& GetDisassembler();
// Decodes the request's instruction with the front end into a reset result. False when there is
// no buffer or it holds fewer bytes after the offset than a longest instruction;
// std::runtime_error kIsaNotSupported for an instruction-set mode other than 0 that shares no
// bit with the modes the front end serves.
bool DisassembleInstruction(const DisassemblyRequest& request, DisassemblyResult& result);

private:
std::shared_ptr<CGenericDisassembler> disassembler_;

public:
