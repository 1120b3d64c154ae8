// The UHI and I/O-routine requests of MIPS threads, turned into the file server's requests and
// answered in v0 and v1.

#include "debug/semihosting/mips_file_server.h"

#include "debug/semihosting/file_server_file_system.h"
#include "debug/semihosting/file_server_request.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/mips/stop/mips_stop_analysis.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/target_thread_context.h"
#include "targets/abi.h"
#include "targets/register_naming.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr int kOperationMarker = 0xFFFF00;

// Register numbers of the MIPS register table.
constexpr std::uint32_t kV0 = 2;
constexpr std::uint32_t kV1 = 3;
constexpr std::uint32_t kA0 = 4;
constexpr std::uint32_t kA1 = 5;
constexpr std::uint32_t kA2 = 6;
constexpr std::uint32_t kA3 = 7;
constexpr std::uint32_t kT9 = 25;
constexpr std::uint32_t kRa = 31;
constexpr std::uint32_t kPc = 66;
constexpr std::uint32_t kBadVAddr = 80;
constexpr std::uint32_t kStatus = 84;
constexpr std::uint32_t kCause = 85;
constexpr std::uint32_t kEpc = 86;

constexpr std::size_t kUhiStatSize = 104;
// Covers 32 registers, two more register-wide values, 4 bytes that are skipped and four 32-bit
// words: 128 + 8 + 4 + 16 = 156.
constexpr std::size_t kContext32Size = 156;
// The same layout with 8-byte registers: 256 + 16 + 4 + 16 = 292.
constexpr std::size_t kContext64Size = 292;

// The memory-range operation answers two addresses.
constexpr int kMemoryRangeOperation = 29;

// Drops the upper half, so a sign-extended register such as 0xFFFFFFFF80001000 becomes 0x80001000.
std::uint32_t Low32(std::uint64_t value) {
    return static_cast<std::uint32_t>(value);
}

int OpenMode(std::uint32_t mode) {
    // Takes the owner's write and read bits (7 and 8) of the mode and moves them to bits 9 and 10.
    // Mode 0644 is 420; 420 >> 7 is 3, and 3 * 512 is 0x600.
    return static_cast<int>(((mode >> 7) & 3) * 512);
}

// Little-endian bytes of the field, reversed for a big-endian target.
void PutField(std::vector<std::uint8_t>& block, std::size_t offset, std::size_t width,
              std::uint64_t value, bool bigEndian) {
    for (std::size_t i = 0; i < width; ++i) {
        const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
        // The value 0x01020304 in four bytes is laid down as 04 03 02 01, or as 01 02 03 04 for a
        // big-endian target. Value bits beyond the width are lost, and the block must already
        // reach to offset + width.
        block[offset + (bigEndian ? width - 1 - i : i)] = byte;
    }
}

// The inverse of PutField: it starts at the most significant byte, which is the first one for a
// big-endian target and the last one otherwise, and shifts the rest in behind it.
std::uint64_t GetField(const std::vector<std::uint8_t>& block, std::size_t offset,
                       std::size_t width, bool bigEndian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const std::uint8_t byte = block[offset + (bigEndian ? i : width - 1 - i)];
        value = (value << 8) | byte;
    }
    return value;
}

std::string Hex(std::uint64_t value, int digits) {
    return (boost::format("%0*x") % digits % value).str();
}

std::string Column(const std::string& name, const std::string& value, const char* end) {
    // Padding the name to ten places lines the colons up from row to row.
    return (boost::format("%-10s: %s") % name % value).str() + end;
}

} // namespace

int MipsFileServer::TranslateOpenFlags(std::uint32_t flags) {
    // Each test below looks at the incoming flags, so the 0x200 set here is not mistaken for the
    // program's 0x200, which moves to 0x20. Flags 0x209 give 0x1 | 0x200 | 0x10 | 0x20 = 0x231.
    int translated = static_cast<int>(flags & 3) | 0x200;
    if ((flags & 0x8) != 0) {
        translated |= 0x10;
    }
    if ((flags & 0x200) != 0) {
        translated |= 0x20;
    }
    if ((flags & 0x400) != 0) {
        translated |= 0x40;
    }
    if ((flags & 0x800) != 0) {
        translated |= 0x400;
    }
    return translated;
}

// An error without an entry keeps its number: 2 stays 2, while 38 becomes 88 and 110 becomes 116.
std::uint32_t MipsFileServer::TargetErrno(int error) {
    static const std::pair<int, std::uint32_t> renumbered[] = {
        {35, 45}, {36, 91},  {37, 46},   {38, 88},   {39, 90},   {40, 92},
        {74, 77}, {75, 139}, {100, 115}, {101, 114}, {107, 128}, {110, 116},
    };
    for (const auto& entry : renumbered) {
        if (entry.first == error) {
            return entry.second;
        }
    }
    return static_cast<std::uint32_t>(error);
}

// The offsets are the layout the program expects, so they must not follow the host's struct stat.
// The block starts zeroed, and the gaps at 32 and 48 and the bytes from 64 on stay 0.
std::vector<std::uint8_t> MipsFileServer::UhiStatBlock(const struct stat& status, bool bigEndian) {
    std::vector<std::uint8_t> block(kUhiStatSize, 0);
    // Size and times are widened with their sign, so a time of -1 fills its 8 bytes with ones
    // instead of becoming a large positive 32-bit number.
    const auto signedWide = [](long long value) { return static_cast<std::uint64_t>(value); };
    PutField(block, 0, 2, status.st_dev, bigEndian);
    // Two-byte fields keep the low 16 bits: an inode number 0x12345 arrives as 0x2345.
    PutField(block, 2, 2, status.st_ino, bigEndian);
    PutField(block, 4, 4, status.st_mode, bigEndian);
    PutField(block, 8, 2, status.st_nlink, bigEndian);
    PutField(block, 10, 2, status.st_uid, bigEndian);
    PutField(block, 12, 2, status.st_gid, bigEndian);
    PutField(block, 14, 2, status.st_rdev, bigEndian);
    PutField(block, 16, 8, signedWide(status.st_size), bigEndian);
    PutField(block, 24, 8, signedWide(status.st_atime), bigEndian);
    PutField(block, 40, 8, signedWide(status.st_mtime), bigEndian);
    PutField(block, 56, 8, signedWide(status.st_ctime), bigEndian);
    return block;
}

// Splits at blanks outside quotes and drops the quote characters. Quoted and plain pieces that
// touch form one argument, so a"b c"d gives the single argument ab cd. A backslash is an ordinary
// character.
std::vector<std::string> MipsFileServer::SplitCommandLine(const std::string& text) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    char quote = 0;
    for (const char c : text) {
        if (quote != 0) {
            // Just the character that opened the quote closes it; the other kind of quote is kept
            // as text.
            if (c == quote) {
                quote = 0;
            } else {
                current += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            // Marks an argument even before it has a character, so an empty pair of quotes yields
            // an empty argument.
            inArgument = true;
        } else if (c == ' ' || c == '\t' || c == '\v' || c == '\n' || c == '\r') {
            // Without this test a run of blanks would produce empty arguments.
            if (inArgument) {
                arguments.push_back(current);
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no blank behind it. Text after a quote that is never closed also ends
    // up here, blanks included.
    if (inArgument) {
        arguments.push_back(current);
    }
    return arguments;
}

std::uint64_t MipsFileServer::Register(std::uint32_t number) {
    return thread_.ReadRegisterByNumber(number).to_uint64();
}

// Gives a register value the thread's address kind. For a kind other than 64 bits the upper half
// is cut off, which removes a sign extension that would spoil address comparisons.
TargetAddress MipsFileServer::Address(std::uint64_t value) const {
    const std::uint32_t kind = thread_.addressKind();
    return TargetAddress(kind == TargetAddress::kind_64 ? value : Low32(value), kind);
}

// Tells a UHI trap from an ordinary stop by the instruction bytes at the PC. The thread supplies
// the length, as it depends on the instruction set; no length or unreadable code counts as no
// trap.
bool MipsFileServer::IsUhiTrapAtPC(const TargetAddress& pc) {
    const std::int32_t size = thread_.BreakpointInstructionSize(pc);
    if (size <= 0) {
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
    if (file_server::ReadTarget(thread_, pc, bytes.size(), bytes.data()).AnyFailed()) {
        return false;
    }
    return thread_.IsSemihostingBreakInstruction(pc, bytes);
}

void MipsFileServer::FindFileSystem() {
    // A file system already set is kept, since open handles live in it from one request to the
    // next.
    if (fileSystem() != nullptr) {
        return;
    }
    if (TargetThreadContext* context = thread_.targetContext()) {
        // The first thread that needs the files creates them in the context, and later threads
        // with the same context find them there.
        if (!context->fileServerFileSystem) {
            context->fileServerFileSystem = std::make_shared<FileServerFileSystem>();
        }
        SetFileSystem(context->fileServerFileSystem.get());
        return;
    }
    // SetFileSystem gets a bare pointer, so ownFiles_ has to keep the object alive as long as this
    // server uses it.
    ownFiles_ = std::make_shared<FileServerFileSystem>();
    SetFileSystem(ownFiles_.get());
}

bool MipsFileServer::DecodeRequest(FileServerRequest& request) {
    FindFileSystem();
    TargetAddress pc;
    if (!thread_.GetProgramCounterAddress(pc)) {
        return false;
    }
    try {
        // The UHI trap is tested first; any other stop is looked up among the program's I/O
        // routines. A register read that throws in either path ends in the catch below and means
        // no request.
        return IsUhiTrapAtPC(pc) ? DecodeUhi(request) : DecodeBreakpointIo(pc, request);
    } catch (const std::exception&) {
        return false;
    }
}

// Takes the call number from t9 and the arguments from a0 to a3, and renumbers the call for the
// request handler: UHI call 2 becomes operation 1, call 4 becomes 3. The request is built in a
// local and copied at the end, so an unknown call leaves the caller's request unchanged.
bool MipsFileServer::DecodeUhi(FileServerRequest& request) {
    const std::uint32_t code = Low32(Register(kT9));
    const std::uint64_t a0 = Low32(Register(kA0));
    // Call 13 passes a full-width value in a1, so the register is kept whole beside its low half.
    const std::uint64_t wideA1 = Register(kA1);
    const std::uint64_t a1 = Low32(wideA1);
    const std::uint64_t a2 = Low32(Register(kA2));
    const std::uint64_t a3 = Low32(Register(kA3));
    FileServerRequest made;
    made.marker = kOperationMarker;
    switch (code) {
    case 1:
        made.operation = 26;
        made.length = static_cast<int>(a0);
        break;
    case 2:
        made.operation = 1;
        made.address = Address(a0);
        made.length = TranslateOpenFlags(Low32(a1) & 0xFFFF);
        made.argument = OpenMode(Low32(a2));
        break;
    case 3:
        made.operation = 2;
        made.argument = static_cast<int>(a0);
        break;
    case 4:
    case 5:
        // Read and write take the same registers, so they differ in the operation alone.
        made.operation = code == 4 ? 3 : 4;
        made.argument = static_cast<int>(a0);
        made.address = Address(a1);
        made.length = static_cast<int>(a2);
        break;
    case 6:
        made.operation = 5;
        made.argument = static_cast<int>(a0);
        made.value = a1;
        made.length = static_cast<int>(a2);
        break;
    case 7:
        made.operation = 19;
        made.address = Address(a0);
        break;
    case 8:
        made.operation = 17;
        made.argument = static_cast<int>(a0);
        // The buffer to fill goes in address2; address stays free, because this call names a
        // handle and no path.
        made.address2 = Address(a1);
        break;
    case 9:
        made.operation = 30;
        break;
    case 10:
        made.operation = 31;
        made.length = static_cast<int>(a0);
        break;
    case 11:
        made.operation = 32;
        made.length = static_cast<int>(a0);
        made.address = Address(a1);
        break;
    case 12:
        made.operation = 29;
        break;
    case 13:
        made.operation = 28;
        made.address = Address(a0);
        made.value = wideA1;
        break;
    case 14:
        // No argument is taken here: GetAssertExpression, GetAssertFile and GetAssertLine read a0
        // to a2 themselves, so those registers must still be intact when they are called.
        made.operation = 25;
        break;
    case 15:
        made.operation = 33;
        made.address = Address(a0);
        made.length = static_cast<int>(a1);
        break;
    case 19:
    case 20:
        made.operation = code == 19 ? 21 : 22;
        made.argument = static_cast<int>(a0);
        made.address = Address(a1);
        made.length = static_cast<int>(a2);
        // The fourth argument has no field of its own and travels in result, as it does for the
        // Korva positioned transfers.
        made.result = static_cast<int>(a3);
        break;
    case 22:
        made.operation = 27;
        // The order is crossed here: a0 fills address2 and a1 fills address.
        made.address2 = Address(a0);
        made.address = Address(a1);
        break;
    case 23:
        made.operation = 34;
        made.length = static_cast<int>(a0);
        break;
    default:
        return false;
    }
    request = made;
    return true;
}

// Looks the PC up among the I/O routines recorded for the program and returns the routine's
// operation number. 0 stands for no routine, which is also the answer without a program context.
std::uint32_t MipsFileServer::BreakpointIoOperation(const TargetAddress& pc) {
    ProgramFileContext* context = thread_.GetProgramFileContext();
    if (context == nullptr) {
        return 0;
    }
    for (const FileServerFunction& record : context->featureRecords) {
        const TargetAddress& at = record.address;
        // Records that were not found are passed over, whatever address they hold, and the rest
        // must agree in value, space, flag and kind.
        if (record.found && at.value == pc.value && at.space == pc.space && at.flag == pc.flag &&
            at.kind == pc.kind) {
            return record.callNumber;
        }
    }
    return 0;
}

// Here the program has called an ordinary function, so the arguments are in a0 to a2 as its caller
// left them. This works while the thread stands at the routine's recorded address, before its code
// can change them.
bool MipsFileServer::DecodeBreakpointIo(const TargetAddress& pc, FileServerRequest& request) {
    const std::uint32_t operation = BreakpointIoOperation(pc);
    if (operation == 0) {
        return false;
    }
    const std::uint64_t x = Low32(Register(kA0));
    const std::uint64_t y = Low32(Register(kA1));
    const std::uint64_t z = Low32(Register(kA2));
    FileServerRequest made;
    made.marker = kOperationMarker;
    // The record already holds the handler's own number, so there is no renumbering as in
    // DecodeUhi.
    made.operation = static_cast<int>(operation);
    switch (operation) {
    case 1:
        made.address = Address(x);
        made.length = TranslateOpenFlags(Low32(y));
        made.argument = OpenMode(Low32(z));
        break;
    case 2:
        made.argument = static_cast<int>(x);
        break;
    case 3:
    case 4:
        made.argument = static_cast<int>(x);
        made.address = Address(y);
        made.length = static_cast<int>(z);
        break;
    case 5:
        made.argument = static_cast<int>(x);
        made.value = y;
        made.length = static_cast<int>(z);
        break;
    case 17:
        made.argument = static_cast<int>(x);
        made.address2 = Address(y);
        break;
    case 26:
        made.length = static_cast<int>(x);
        break;
    default:
        // A record can name an operation that has no argument layout here; it is refused and the
        // caller's request stays as it was.
        return false;
    }
    request = made;
    return true;
}

bool MipsFileServer::CompleteRequest(FileServerRequest request) {
    try {
        // This operation returns two addresses, so v1 carries the second one and no errno can be
        // reported.
        if (request.operation == kMemoryRangeOperation) {
            thread_.WriteRegisterByNumber(kV0, integer_variant(request.address.value));
            thread_.WriteRegisterByNumber(kV1, integer_variant(request.address2.value));
            return true;
        }
        thread_.WriteRegisterByNumber(kV0,
                                      integer_variant(static_cast<std::int32_t>(request.result)));
        // v1 is written on failure alone; after a success it keeps the program's value.
        if (request.error != 0) {
            thread_.WriteRegisterByNumber(kV1, integer_variant(TargetErrno(request.error)));
        }
    } catch (const std::exception&) {
        // The program would read an answer it was never given.
        return false;
    }
    return true;
}

void MipsFileServer::ReleaseThreadHandles() {
    if (FileServerFileSystem* files = fileSystem()) {
        files->ReleaseThread(thread_.description().index);
    }
}

// Moves the PC off the request so that the thread does not stop at it again when it runs. A trap
// is stepped over, while an I/O routine is left through its return address as if it had run.
bool MipsFileServer::PrepareRun(FileServerRunState&) {
    TargetAddress pc;
    if (!thread_.GetProgramCounterAddress(pc)) {
        return false;
    }
    if (IsUhiTrapAtPC(pc)) {
        // The trap is as long as the break of its instruction set, which a thread whose
        // instructions differ in size cannot tell from the PC alone.
        const std::int32_t size = thread_.BreakpointInstructionSize(pc);
        try {
            // With the PC at 0x80001000 and a 4-byte trap the thread continues at 0x80001004.
            // Address cuts the sum back to 32 bits for a thread with 32-bit addresses.
            thread_.WriteRegisterByNumber(kPc, integer_variant(Address(pc.value + size).value));
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
    const std::uint32_t operation = BreakpointIoOperation(pc);
    // Operation 26 is the exit, which has nothing to return to, so the PC stays; so it does when
    // the stop is at no I/O routine.
    if (operation != 0 && operation != 26) {
        try {
            const std::uint64_t ra = Register(kRa);
            thread_.WriteRegisterByNumber(kPc, integer_variant(ra));
        } catch (const std::exception&) {
        }
    }
    return true;
}

void MipsFileServer::EncodeStat(const struct stat& status, bool bigEndian,
                                std::vector<std::uint8_t>& block) {
    TargetAddress pc;
    // The PC decides between the two layouts, so this must run before PrepareRun moves it;
    // afterwards a UHI program would get the other block.
    if (thread_.GetProgramCounterAddress(pc) && IsUhiTrapAtPC(pc)) {
        block = UhiStatBlock(status, bigEndian);
        return;
    }
    EncodeStatBlock(status, bigEndian, block);
}

void MipsFileServer::GetAssertAddress(TargetAddress& address, TargetAddress& stopLocation) {
    // The thread is stopped in the assert routine itself: the PC is the assert's address, and ra
    // leads back to the code that called it.
    address = Address(Register(kPc));
    stopLocation = Address(Register(kRa));
}

std::string MipsFileServer::GetAssertExpression() {
    // Maximum 0 selects the default length, so a short text near the end of mapped memory can
    // still be read. A failed read throws from here, where the Korva server returns an empty text.
    return file_server::ReadTargetString(thread_, Address(Register(kA0)), 0);
}

std::string MipsFileServer::GetAssertFile() {
    return file_server::ReadTargetString(thread_, Address(Register(kA1)), 0);
}

int MipsFileServer::GetAssertLine() {
    return static_cast<int>(Register(kA2));
}

bool MipsFileServer::GetAssertStopLocation(const TargetAddress& assertAddress, TargetAddress&) {
    if (assertAddress.kind == 0) {
        return false;
    }
    ProgramFileContext* context = thread_.GetProgramFileContext();
    TargetAddress entry;
    TargetAddress start;
    TargetAddress end;
    // The order matters: the context is tested before it is used, and entry and start are compared
    // after both lookups have filled them. The answer is true when the function around
    // assertAddress begins at __mips_assert.
    return context != nullptr &&
           context->FindSymbolAddress("__mips_assert", entry, std::string()) &&
           context->FindFunctionRange(assertAddress, start, end) && start.value == entry.value;
}

std::string MipsFileServer::SetCommandLine(const std::string& commandLine) {
    // Replaces the arguments of an earlier call. The empty text returned means there is no
    // complaint.
    arguments_ = SplitCommandLine(commandLine);
    return std::string();
}

std::string MipsFileServer::ReportException(const FileServerRequest& request) {
    if (request.address.value == 0) {
        return "A UHI exception has been reported but the saved context is NULL";
    }
    // The order is the program's numbering of its ABIs, as request.length indexes the table: 0 is
    // o32, 1 n32, 2 n64 and 3 p32.
    static const targets::abi::type abis[] = {targets::abi::o32, targets::abi::n32,
                                              targets::abi::n64, targets::abi::p32};
    // Has to come before the table is indexed, because the number comes straight from the
    // program's register.
    if (request.length < 0 || request.length > 3) {
        return (boost::format("A UHI exception has been reported but the abi is of a unknown "
                              "type %d") %
                request.length)
            .str();
    }
    const targets::abi::type abi = abis[request.length];
    // n32 has 32-bit addresses but 64-bit registers, so its context has the wide layout just like
    // that of n64.
    const bool wide = request.length == 1 || request.length == 2;
    std::vector<std::uint8_t> context(wide ? kContext64Size : kContext32Size, 0);
    const MemoryAccessResults results =
        file_server::ReadTarget(thread_, request.address, context.size(), context.data());
    if (results.AnyFailed()) {
        // An unreadable context is thrown as a memory failure, unlike the null context and the
        // unknown ABI, which are answered with text.
        throw FailedMemoryAccess(results.FailureText());
    }
    const bool big = thread_.Configuration().is_big_endian();
    const std::size_t word = wide ? 8 : 4;
    const int digits = wide ? 16 : 8;
    const std::size_t tail = 32 * word;
    const std::uint64_t epc = GetField(context, tail, word, big);
    const std::uint64_t badVAddr = GetField(context, tail + word, word, big);
    // Steps over two register-wide values and 4 bytes that are not shown. That is offset 140 in
    // the narrow context and 276 in the wide one, and the four words read from there end exactly
    // at its size.
    const std::size_t words = tail + 2 * word + 4;
    const std::uint64_t status = GetField(context, words, 4, big);
    const std::uint64_t cause = GetField(context, words + 4, 4, big);
    const std::uint64_t badInstr = GetField(context, words + 8, 4, big);
    const std::uint64_t badPInstr = GetField(context, words + 12, 4, big);
    std::string text = (boost::format("UHI reported '%s'. Exception State:\n") %
                        mips_stop::MipsExceptionName(cause))
                           .str();
    for (std::uint32_t n = 0; n < 32; ++n) {
        // The name depends on the ABI, since the same register number can be called differently in
        // o32 and n32.
        text += Column(targets::register_name(abi, n),
                       Hex(GetField(context, n * word, word, big), digits), "    ");
        // Breaks the row after every fourth register. Register 31 is left out because the line end
        // after the loop closes its row.
        if (n % 4 == 3 && n != 31) {
            text += "\n";
        }
    }
    text += "\n";
    text += Column(targets::register_name(abi, kStatus), Hex(status, 8), "    ");
    text += Column(targets::register_name(abi, kCause), Hex(cause, 8), "    ");
    text += Column(targets::register_name(abi, kEpc), Hex(epc, digits), "    ");
    text += Column(targets::register_name(abi, kBadVAddr), Hex(badVAddr, digits), "\n");
    text += Column("BadInstr", Hex(badInstr, 8), "    ");
    text += Column("BadPInstr", Hex(badPInstr, 8), "\n");
    return text;
}
