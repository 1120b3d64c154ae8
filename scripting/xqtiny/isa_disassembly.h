#pragma once

// The disassembly of XQtiny: code read from the selected target or from bytes a script passes,
// decoded by the registered engine one instruction at a time.

#include "disasm/disassembler.h"
#include "scripting/values/any.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Scripting {

class XQtinyImpl;
struct TargetSelection;

// The memory views of a Jov core start with this configuration version.
constexpr std::int32_t first_jov_version_with_views = 320;

// Decodes instructions from start: n of them, or with n < 0 until the bytes of the model end
// (`end` bytes after start). An instruction of length 0 raises Error rather than decoding the
// same address again. The list's elements are the records of XQtiny Disassemble's lines, their
// bytes most significant first.
Any DisassembleInstructions(disasm::disassembler& engine, disasm::model& memory,
                            const TargetAddress& start, std::int32_t n, std::uint64_t end,
                            std::uint32_t options);

// The same list made in parts on a thread of its own (PackedList::MakeInParts), the engine and
// the model held until it is done: for a model that needs nothing of the caller's thread. A
// failure is thrown to the reader that reaches it.
Any DisassembleInParts(boost::shared_ptr<disasm::disassembler> engine,
                       boost::shared_ptr<disasm::model> memory, const TargetAddress& start,
                       std::int32_t n, std::uint64_t end, std::uint32_t options);

// XQtiny's Disassemble for a selection of a connection, with the script object's active ASID:
// one record when count is empty, else a list of them. An address is cleared of bit 0 for the
// compressed instruction sets; a count of -1 (decode to the end of the bytes) needs memory,
// else InvalidArgError naming "count".
Any Disassemble(XQtinyImpl& impl, const TargetSelection& selection,
                std::optional<std::int32_t> asid, const Any& address, const Any& count,
                const std::string& isa, const std::string& abi, const Any& memory,
                const std::string& options);

} // namespace Scripting
