#include "scripting/operations/loading/program_file_information.h"

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux.h"
#include "scripting/values/script_error.h"

#include <algorithm>
#include <memory>

namespace Scripting {

namespace {

// The readers' family codes that differ from the processor kinds.
constexpr int mips_family = 5;
constexpr int register_block_family = 9;
constexpr std::uint32_t mips64_kind = 9;
constexpr std::uint32_t register_block_kind = 255;
constexpr int addresses_64bit = 2;

std::uint32_t ProcessorKind(const ObjFileDescription& description) {
    if (description.family == mips_family && description.address_kind == addresses_64bit) {
        return mips64_kind;
    }
    if (description.family == register_block_family) {
        return register_block_kind;
    }
    return static_cast<std::uint32_t>(description.family);
}

// The reader's message of the failed open: "Object file: " and its text, with the detail the
// reader gave; a number without a text is given as such.
std::string FailureText(CObjFileMux& mux) {
    const int number = mux.ErrorNumber() != 0 ? mux.ErrorNumber() : 47000;
    const std::string& text = ObjFileMessageText(number);
    std::string message = text.empty() ? "Object file: error " + std::to_string(number)
                                       : ObjFileMessagePrefix(number) + text;
    if (!mux.ErrorDetail().empty()) {
        message += " (" + mux.ErrorDetail() + ")";
    }
    return message;
}

} // namespace

ProgramFileInformation ReadProgramFileInformation(CObjFileManagerImpl& files,
                                                  const std::string& path) {
    // Of unknown address width until the file tells, locking the manager's cache.
    const std::shared_ptr<CObjFileMux> mux = files.MakeMux(0, 1);
    mux->SetLoadSymbols(false);
    if (mux->LoadProgram(path, true, true, true, nullptr).second == 0) {
        throw ProgramFileError(FailureText(*mux));
    }
    const ObjFileDescription description = mux->Information();
    ProgramFileInformation information;
    information.processorKind = ProcessorKind(description);
    information.architectureVariant = static_cast<std::uint32_t>(description.architecture);
    information.abi = static_cast<std::uint32_t>(description.abi);
    information.entryPoint = mux->EntryPointImpl();
    information.byteOrder = static_cast<std::uint32_t>(description.byte_order);
    information.operatingSystem = static_cast<std::uint32_t>(description.word);
    return information;
}

} // namespace Scripting
