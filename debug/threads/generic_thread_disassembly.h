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

// ---- Instruction bytes for decoders that ask the thread. ----
// Converts count instruction bytes from target order into host order. Counts 1, 2, 4 and 8 (12
// and 16 as 32-bit words) are reversed when the core is big-endian and swapping is allowed;
// 3 and 6 are only copied, false when they would need reversing; false for other counts.
bool DecodeInstructionBytes(std::uint32_t count, void* destination, const void* source,
                            bool allowSwap);
// Writes the value as width bytes into destination: in target order when swapping is allowed,
// else in host order. wordOrder as for StoreValueInTargetOrder; false for a width other than 1,
// 2, 4, 8 or 16.
bool EncodeInstructionBytes(std::uint32_t width, std::uint32_t wordOrder, void* destination,
                            const integer_variant& value, bool allowSwap);
// A read through the thread's translated view of code and data (GetTranslatedMemory).
MemoryAccessResults ReadMemoryTranslated(const TargetAddress& address, std::uint64_t count,
                                         void* buffer, const MemoryAccessOptions& request);
// The description of the memory type, whose unit gives its bytes per address unit.
MemoryTypeDescription MemoryTypeInfoFor(std::uint32_t memoryType);
// Whether the thread lists the memory region (one of its memory types).
bool HasMemoryRegion(std::uint32_t region);

private:
std::shared_ptr<CGenericDisassembler> disassembler_;

public:
