/*
 * Turns the parameter block of a Korva host call into a request and writes the outcome back to the
 * program's stack. DecodeRequest takes the instruction at the PC, derives the block's size and
 * place from it, brings the words into host order and passes them to the korva_host_call decoders,
 * which work on plain words without a thread. The switch word is kept in switchWord_, and
 * CompleteRequest uses it to tell whether an answer is due, so decoding has to come first for each
 * stop. The assert queries bypass the block and use registers and the call stack.
 */
#include "debug/semihosting/korva_file_server.h"

#include "debug/callstack/call_stack.h"
#include "debug/callstack/frame_info.h"
#include "debug/callstack/stack_frame.h"
#include "debug/semihosting/file_server_file_system.h"
#include "debug/semihosting/file_server_request.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/korva/korva_thread.h"
#include "foundation/base/byte_swap.h"
#include "foundation/text/strings.h"

#include <cstring>

namespace korva_host_call {

namespace {

// The handler's operations, as the blocks name them.
constexpr int kOpen = 1;
constexpr int kClose = 2;
constexpr int kRead = 3;
constexpr int kWrite = 4;
constexpr int kSeek = 5;
constexpr int kGetCurrentDirectory = 6;
constexpr int kChangeDirectory = 7;
constexpr int kMakeDirectory = 8;
constexpr int kRemoveDirectory = 9;
constexpr int kFindFirst = 10;
constexpr int kFindNext = 11;
constexpr int kFindClose = 12;
constexpr int kChangeMode = 13;
constexpr int kIsTerminal = 14;
constexpr int kUnservedFifteen = 15;
constexpr int kStat = 16;
constexpr int kFileStat = 17;
constexpr int kUnservedEighteen = 18;
constexpr int kUnlink = 19;
// Given to a channel flush, whose text DecodeRequest forwards itself before it decodes the block.
constexpr int kIgnored = 20;
constexpr int kPositionedRead = 21;
constexpr int kPositionedWrite = 22;
constexpr int kRunScript = 24;
constexpr int kAssert = 25;
constexpr int kThreadExit = 26;

constexpr int kOperationMarker = 0xFFFF00;
// Read-write, create and truncate, as the handler's open flags say them.
constexpr int kCreateFlags = 0x2 | 0x20 | 0x40;

TargetAddress BlockAddress(std::uint32_t word) {
    return TargetAddress(word, TargetAddress::kind_32);
}

int Signed(std::uint32_t word) {
    return static_cast<int>(word);
}

// W0 selects the service and the remaining words fill the request's fields. The words are used
// from W5 downwards: W5 holds the path address or the handle in most blocks, W4 the next
// parameter, and so on. W6 and W7 are not read here, since CompleteRequest writes the answer
// there.
void DecodeFileRequest(const BlockWords& w, FileServerRequest& r) {
    switch (w[0]) {
    case 0:
        r.operation = kOpen;
        // The result field carries an input word here. CompleteRequest later sends whatever the
        // field holds by then.
        r.result = Signed(w[2]);
        // Keeps the owner's write and read bits (0x80 and 0x100) of the mode, moved to 0x200 and
        // 0x400. Mode 0644 is 0x1A4, shifted 0x690, masked 0x600; mode 0444 ends as 0x400.
        r.argument = Signed((w[3] << 2) & 0x600);
        r.length = TranslateOpenFlags(w[4]);
        r.address = BlockAddress(w[5]);
        break;
    case 1:
        r.operation = kOpen;
        // This block has no flags word, so the flags are fixed at 0x62 and bypass
        // TranslateOpenFlags. The mode and the path's input word therefore sit one word higher
        // than in case 0.
        r.length = kCreateFlags;
        r.result = Signed(w[3]);
        r.argument = Signed((w[4] << 2) & 0x600);
        r.address = BlockAddress(w[5]);
        break;
    case 2:
    case 3:
        // Both directions share one block layout, so the operation is the sole difference.
        r.operation = w[0] == 2 ? kRead : kWrite;
        r.length = Signed(w[3]);
        r.address = BlockAddress(w[4]);
        r.argument = Signed(w[5]);
        break;
    case 4:
        r.operation = kClose;
        r.argument = Signed(w[5]);
        break;
    case 5:
        r.operation = kUnservedEighteen;
        break;
    case 6:
        r.operation = kSeek;
        r.length = Signed(w[3]);
        r.value = w[4];
        r.argument = Signed(w[5]);
        break;
    case 7:
        r.operation = kUnlink;
        r.address = BlockAddress(w[5]);
        r.result = Signed(w[4]);
        break;
    case 8:
        r.operation = kIsTerminal;
        r.argument = Signed(w[5]);
        break;
    case 9:
        r.operation = kUnservedFifteen;
        break;
    case 10:
    case 16:
        r.operation = w[0] == 10 ? kStat : kFindFirst;
        r.result = Signed(w[3]);
        // Two addresses are needed here: the path goes in address, the second one in address2.
        r.address2 = BlockAddress(w[4]);
        r.address = BlockAddress(w[5]);
        break;
    case 11:
        r.operation = kFileStat;
        r.address2 = BlockAddress(w[4]);
        r.argument = Signed(w[5]);
        break;
    case 12:
        r.operation = kGetCurrentDirectory;
        r.length = Signed(w[4]);
        r.address = BlockAddress(w[5]);
        break;
    case 13:
    case 15:
        r.operation = w[0] == 13 ? kChangeDirectory : kRemoveDirectory;
        r.result = Signed(w[4]);
        r.address = BlockAddress(w[5]);
        break;
    case 14:
    case 19:
        r.operation = w[0] == 14 ? kMakeDirectory : kChangeMode;
        r.result = Signed(w[3]);
        r.length = Signed(w[4]);
        r.address = BlockAddress(w[5]);
        break;
    case 17:
        r.operation = kFindNext;
        // The address from W4 goes in address here, while the file stat above puts its W4 in
        // address2.
        r.address = BlockAddress(w[4]);
        r.argument = Signed(w[5]);
        break;
    case 18:
        r.operation = kFindClose;
        r.argument = Signed(w[5]);
        break;
    case 20:
    case 21:
        r.operation = w[0] == 20 ? kPositionedRead : kPositionedWrite;
        // As a positioned transfer needs one value more than a plain one, W2 travels in the result
        // field.
        r.result = Signed(w[2]);
        r.length = Signed(w[3]);
        r.address = BlockAddress(w[4]);
        r.argument = Signed(w[5]);
        break;
    default:
        // An unknown W0 becomes operation 0. DecodeBlock still returns true, because the switch
        // word itself was a host call.
        r.operation = 0;
        break;
    }
}

void DecodeControlRequest(const BlockWords& w, FileServerRequest& r) {
    switch (w[0]) {
    case 0:
        r.operation = kThreadExit;
        r.length = Signed(w[5]);
        break;
    case 1:
        r.operation = kAssert;
        // The block tells nothing about the assert, so the address stays null; the GetAssert
        // methods collect the details from the thread.
        r.address = TargetAddress(0, TargetAddress::kind_32);
        break;
    case 2:
        r.operation = kRunScript;
        r.length = Signed(w[4]);
        r.address = BlockAddress(w[5]);
        break;
    default:
        r.operation = 0;
        break;
    }
}

} // namespace

// The count also serves as the test for a host call: DecodeRequest and DecodeBlock both take 0 as
// a refusal.
std::uint32_t BlockWordCount(std::uint32_t switchWord) {
    switch (switchWord) {
    case kFileRequest:
        return kFileRequestWords;
    case kChannelFlush:
        return kChannelFlushWords;
    case kControlRequest:
        return kControlRequestWords;
    default:
        return 0;
    }
}

int TranslateOpenFlags(std::uint32_t flags) {
    // The 0x200 added here is a host bit and has nothing to do with the program's 0x200, which is
    // moved to 0x20 below. Program flags 0x601 give 0x1 | 0x200 | 0x20 | 0x40 = 0x261.
    std::uint32_t host = (flags & 0x3u) | 0x200u | (flags & 0xF0000u);
    const std::pair<std::uint32_t, std::uint32_t> moved[] = {
        {0x8, 0x10}, {0x200, 0x20}, {0x400, 0x40}, {0x800, 0x400}};
    for (const auto& bit : moved) {
        // Tests the incoming flags, not the growing result; otherwise the constant 0x200 would
        // switch on 0x20 for every open.
        if ((flags & bit.first) != 0) {
            host |= bit.second;
        }
    }
    return static_cast<int>(host);
}

// Numbers outside the table pass through unchanged, so 0 stays 0 and 2 stays 2, while 38 goes out
// as 88.
int RenumberError(int error) {
    switch (error) {
    case 35:
        return 45;
    case 36:
        return 91;
    case 37:
        return 46;
    case 38:
        return 88;
    case 39:
        return 90;
    default:
        return error;
    }
}

bool DecodeBlock(std::uint32_t switchWord, const BlockWords& words, FileServerRequest& request) {
    // Checked before the request is touched, so an unknown word leaves the caller's request as it
    // was.
    if (BlockWordCount(switchWord) == 0) {
        return false;
    }
    request.marker = kOperationMarker;
    switch (switchWord) {
    case kFileRequest:
        DecodeFileRequest(words, request);
        break;
    case kControlRequest:
        DecodeControlRequest(words, request);
        break;
    default:
        request.operation = kIgnored;
        break;
    }
    return true;
}

} // namespace korva_host_call

namespace {

// The Korva registers an assert through the Ruv routines leaves its expression, source file and
// line in.
constexpr std::uint32_t kAssertExpressionRegister = 83;
constexpr std::uint32_t kAssertFileRegister = 114;
constexpr std::uint32_t kAssertLineRegister = 82;
// A limit other than 0 also rules out the partial-read fallback of ReadTargetString: unless the
// read of 1024 bytes succeeds, the text comes back empty.
constexpr std::uint32_t kAssertTextLimit = 1024;
// The frames of the Ruv routines an assert goes through, innermost first.
const char* const kRuvAssertFrames[] = {"__RUVCont(", "__RUVAssert("};

void SwapWords(korva_host_call::BlockWords& words) {
    for (std::uint32_t& word : words) {
        zel::byte_swap32(&word);
    }
}

} // namespace

const char* const KorvaFileServer::kNoCommandLine =
    "The KORVA file server does not support command line arguments";
const char* const KorvaFileServer::kNoExceptionReporting =
    "The KORVA file server does not support exception reporting. The saved context is @ %s";

KorvaFileServer::KorvaFileServer(CGenericThread& thread, FileServerFileSystem* fileSystem)
    : FileServer(fileSystem), thread_(thread) {}

bool KorvaFileServer::BigEndian() const {
    return thread_.description().threadWord != 0;
}

bool KorvaFileServer::DecodeRequest(FileServerRequest& request) {
    // The constructor accepts any thread, so one that is not a Korva thread is turned away here.
    auto* korva = dynamic_cast<CThreadKorva*>(&thread_);
    std::uint32_t word = 0;
    if (korva == nullptr || !korva->ReadInstructionAtPC(word)) {
        return false;
    }
    const std::uint32_t count = korva_host_call::BlockWordCount(word);
    if (count == 0) {
        return false;
    }
    // Stored once the word is known to be a host call; a stop at another instruction leaves the
    // earlier value in place.
    switchWord_ = word;
    TargetAddress sp;
    if (!thread_.GetStackPointerAddress(sp)) {
        return false;
    }
    korva_host_call::BlockWords words{};
    TargetAddress block = sp;
    // The block ends at the stack pointer. With sp 0x1000 the 8 words of a file request start at
    // 0xFE0 and the 32 words of a flush at 0xF80. The mask keeps the 64-bit value inside the
    // 32-bit address space.
    block.value = (sp.value - 4u * count) & 0xFFFFFFFFu;
    // Sized for the largest block and zeroed, so the words behind a shorter block read as 0 and
    // the full copy below has defined contents.
    std::uint8_t bytes[sizeof words] = {};
    if (file_server::ReadTarget(thread_, block, 4u * count, bytes).AnyFailed()) {
        return false;
    }
    std::memcpy(words.data(), bytes, sizeof bytes);
    if (BigEndian()) {
        SwapWords(words);
    }
    // What the thread wrote to its channel before the flush goes out first.
    if (word == korva_host_call::kChannelFlush) {
        ForwardChannelText(thread_);
    }
    return korva_host_call::DecodeBlock(word, words, request);
}

bool KorvaFileServer::CompleteRequest(FileServerRequest request) {
    // The other two host calls get no answer, and writing one would overwrite words of their
    // blocks. That counts as success.
    if (switchWord_ != korva_host_call::kFileRequest) {
        return true;
    }
    TargetAddress sp;
    // The stack pointer is read again instead of being remembered, so it must still stand where it
    // stood at decoding.
    if (!thread_.GetStackPointerAddress(sp)) {
        return false;
    }
    std::uint32_t answer[2] = {
        static_cast<std::uint32_t>(request.result),
        static_cast<std::uint32_t>(korva_host_call::RenumberError(request.error))};
    if (BigEndian()) {
        zel::byte_swap32(&answer[0]);
        zel::byte_swap32(&answer[1]);
    }
    TargetAddress at = sp;
    // Eight bytes below sp are W6 and W7 of the 8-word block: with sp 0x1000 the result goes to
    // 0xFF8 and the errno to 0xFFC.
    at.value = (sp.value - sizeof answer) & 0xFFFFFFFFu;
    return !file_server::WriteTarget(thread_, at, sizeof answer, answer).AnyFailed();
}

bool KorvaFileServer::IsInitialised() {
    return true;
}

void KorvaFileServer::ReleaseThreadHandles() {
    auto* korva = dynamic_cast<CThreadKorva*>(&thread_);
    if (fileSystem() != nullptr && korva != nullptr) {
        // Handles are released under the hardware thread number, which needs the Korva type;
        // without it nothing is released.
        fileSystem()->ReleaseThread(korva->GetHardwareThreadNumber());
    }
}

bool KorvaFileServer::HandleUninitialised() {
    return true;
}

bool KorvaFileServer::HandleOtherRequest(const FileServerRequest&) {
    return true;
}

void KorvaFileServer::Poll() {
    ForwardChannelText(thread_);
}

bool KorvaFileServer::PrepareRun(FileServerRunState&) {
    return false;
}

void KorvaFileServer::EncodeStat(const struct stat& status, bool bigEndian,
                                 std::vector<std::uint8_t>& block) {
    EncodeStatBlock(status, bigEndian, block);
}

// Looks through the innermost frames for the assert routines and reports the frame just outside
// them. Both addresses are set to null first, so each early return reads as no assert found.
void KorvaFileServer::GetAssertAddress(TargetAddress& address, TargetAddress& stopLocation) {
    address = NullCallStackAddress();
    stopLocation = NullCallStackAddress();
    CCallStack* stack = thread_.callStack();
    if (stack == nullptr) {
        return;
    }
    std::size_t matched = 0;
    // matched is both the count of routines recognised and the index of the next frame. With
    // __RUVCont, __RUVAssert and main on the stack it ends at 2, the index of main. If just
    // __RUVCont matches, frame 1 is taken; if frame 0 does not match, the search ends with 0.
    for (const char* routine : kRuvAssertFrames) {
        CStackFrame* frame = stack->SelectFrame(static_cast<std::int32_t>(matched));
        if (frame == nullptr ||
            stack->FormatFrame(*frame, FrameTextOptions()).find(routine) == std::string::npos) {
            break;
        }
        ++matched;
    }
    if (matched == 0) {
        return;
    }
    CStackFrame* caller = stack->SelectFrame(static_cast<std::int32_t>(matched));
    CFrameInfo* info = caller != nullptr ? caller->GetFrameInfo() : nullptr;
    if (info == nullptr) {
        return;
    }
    const std::uint32_t kind = info->GetAddressSizeKind();
    // The assert's address is the caller's frame base and the stop location is its PC, both in the
    // address kind of that frame.
    address = TargetAddress(info->GetRegisterValue(info->GetFrameBaseRegister()).to_uint64(), kind);
    stopLocation = TargetAddress(info->GetRegisterValue(info->GetPcRegister()).to_uint64(), kind);
}

std::string KorvaFileServer::GetAssertExpression() {
    integer_variant at;
    if (!thread_.ReadRegister(kAssertExpressionRegister, at)) {
        return std::string();
    }
    return file_server::ReadTargetStringOrEmpty(
        thread_, TargetAddress(at.to_uint64(), TargetAddress::kind_32), kAssertTextLimit);
}

std::string KorvaFileServer::GetAssertFile() {
    integer_variant at;
    if (!thread_.ReadRegister(kAssertFileRegister, at)) {
        return std::string();
    }
    return file_server::ReadTargetStringOrEmpty(
        thread_, TargetAddress(at.to_uint64(), TargetAddress::kind_32), kAssertTextLimit);
}

int KorvaFileServer::GetAssertLine() {
    integer_variant line;
    return thread_.ReadRegister(kAssertLineRegister, line) ? static_cast<int>(line.to_uint64()) : 0;
}

bool KorvaFileServer::GetAssertStopLocation(const TargetAddress&, TargetAddress& stopLocation) {
    auto* korva = dynamic_cast<CThreadKorva*>(&thread_);
    // stopLocation is an input here: it has to be filled in beforehand, as GetAssertAddress does,
    // and an unset one is refused.
    if (stopLocation.kind == TargetAddress::kind_unset || korva == nullptr) {
        return false;
    }
    return korva->IsHostCallTrapAt(stopLocation);
}

std::string KorvaFileServer::SetCommandLine(const std::string& commandLine) {
    // The returned text is the complaint, so an empty command line, which asks for nothing, gets
    // an empty one.
    return commandLine.empty() ? std::string() : std::string(kNoCommandLine);
}

std::vector<std::string> KorvaFileServer::GetArguments() {
    return {};
}

std::string KorvaFileServer::ReportException(const FileServerRequest& request) {
    return zel::format_text(kNoExceptionReporting, request.address.ToString().c_str());
}
