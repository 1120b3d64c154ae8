#include "debug/threads/thread_memory.h"

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::vector<std::uint8_t> FromHex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// A sparse target memory that answers "not mapped" for ranges the test leaves out and records
// every access it serves.
class sparse_memory : public MemoryReaderWriter {
public:
    std::map<std::uint64_t, std::uint8_t> bytes;
    // Start addresses of unmapped 16-byte pages.
    std::set<std::uint64_t> unmappedPages;
    std::vector<std::string> calls;

    MemoryAccessResults Read(const MemoryAccessDescriptor& type, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t, std::uint32_t,
                             std::uint32_t width) override {
        calls.push_back("read " + Describe(type, address, size, width));
        auto* out = static_cast<std::uint8_t*>(buffer);
        return Serve(address, size, [&](std::uint64_t i, std::uint64_t a) {
            const auto found = bytes.find(a);
            out[i] = found == bytes.end() ? 0 : found->second;
        });
    }
    MemoryAccessResults Write(const MemoryAccessDescriptor& type, const TargetAddress& address,
                              std::uint64_t size, const void* data, std::uint32_t, std::uint32_t,
                              std::uint32_t width) override {
        calls.push_back("write " + Describe(type, address, size, width));
        const auto* in = static_cast<const std::uint8_t*>(data);
        return Serve(address, size, [&](std::uint64_t i, std::uint64_t a) { bytes[a] = in[i]; });
    }

private:
    static std::string Describe(const MemoryAccessDescriptor& type, const TargetAddress& address,
                                std::uint64_t size, std::uint32_t width) {
        std::ostringstream text;
        text << type[0] << " " << address.ToString() << " " << size << " " << width;
        return text.str();
    }
    // Runs of mapped and unmapped bytes, one result each.
    template <typename Each>
    MemoryAccessResults Serve(const TargetAddress& address, std::uint64_t size, Each each) {
        MemoryAccessResults results;
        std::uint64_t runStart = 0;
        bool runMapped = true;
        const auto close = [&](std::uint64_t end) {
            if (end > runStart) {
                results.AddResult(OffsetAddress(address, runStart), end - runStart,
                                  runMapped ? Successful : NotMapped);
            }
        };
        for (std::uint64_t i = 0; i < size; ++i) {
            const std::uint64_t a = OffsetAddress(address, i).value;
            const bool mapped = unmappedPages.count(a & ~std::uint64_t{15}) == 0;
            if (i == 0) {
                runMapped = mapped;
            } else if (mapped != runMapped) {
                close(i);
                runStart = i;
                runMapped = mapped;
            }
            if (mapped) {
                each(i, a);
            }
        }
        close(size);
        return results;
    }
};

// Program-file bytes by address, as a thread's program files give them.
struct program_image {
    std::map<std::uint64_t, std::uint8_t> bytes;
};

class memory_thread : public ThreadMemoryAccess {
public:
    sparse_memory memory;
    bool bigEndian = false;
    std::map<std::uint32_t, std::uint32_t> units{{0, 1}, {1, 2}, {2, 4}};
    int pfileMode = 1;
    const program_image* image = nullptr;
    std::vector<std::string> hooks;
    // Where uncached accesses go; the same memory when not set.
    sparse_memory* uncachedView = nullptr;

protected:
    std::uint32_t MemoryAccessUnit(const MemoryAccessDescriptor& type) override {
        const auto found = units.find(type[0]);
        return found == units.end() ? 1 : found->second;
    }
    MemoryReaderWriter& MemoryReaderWriterFor(const MemoryAccessDescriptor&) override {
        return memory;
    }
    MemoryReaderWriter& UncachedMemoryFor(const MemoryAccessDescriptor&) override {
        return uncachedView != nullptr ? *uncachedView : memory;
    }
    bool IsBigEndianMemory() const override { return bigEndian; }
    void OnMemoryRead(const TargetAddress&, std::uint64_t, const MemoryAccessDescriptor&) override {
        hooks.push_back("OnMemoryRead");
    }
    void OnMemoryWritten(const TargetAddress&, std::uint64_t, const MemoryAccessDescriptor&,
                         const void*) override {
        hooks.push_back("OnMemoryWritten");
    }
    void OnMemoryWriteKind(const MemoryAccessDescriptor&) override {
        hooks.push_back("OnMemoryWriteKind");
    }
    // Stands in for a planted breakpoint at the first byte: 0xcc on the target, hidden in reads.
    void MaskBreakpointsInRead(const MemoryAccessOptions&, const TargetAddress&, std::uint64_t,
                               void* buffer) override {
        hooks.push_back("MaskRead");
        static_cast<std::uint8_t*>(buffer)[0] = 0xaa;
    }
    void MaskBreakpointsInWrite(const MemoryAccessOptions&, const TargetAddress&, std::uint64_t,
                                void* buffer) override {
        hooks.push_back("MaskWrite");
        static_cast<std::uint8_t*>(buffer)[0] = 0xcc;
    }
    int ReadCodeDataFromPFileMode() override { return pfileMode; }
    MemoryAccessResults ReadProgramFiles(const TargetAddress& address, std::uint64_t size,
                                         void* buffer) override {
        if (image == nullptr) {
            return ThreadMemoryAccess::ReadProgramFiles(address, size, buffer);
        }
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::uint64_t i = 0; i < size; ++i) {
            const auto found = image->bytes.find(OffsetAddress(address, i).value);
            if (found == image->bytes.end()) {
                return MemoryAccessResults(address, size, NotMapped);
            }
            out[i] = found->second;
        }
        return MemoryAccessResults(address, size, Successful);
    }
};

MemoryAccessOptions Request(std::uint32_t memoryType, std::uint32_t masking = 0,
                            std::uint32_t codeData = 0) {
    MemoryAccessOptions request;
    request.memoryType = {memoryType, codeData, 0, 0};
    request.masking = masking;
    return request;
}

std::vector<int> Codes(const MemoryAccessResults& results) {
    std::vector<int> codes;
    for (const MemoryAccessResult& r : results.Results()) {
        codes.push_back(r.code);
    }
    return codes;
}

TEST(ThreadMemoryTest, ChecksSizeAndRangeBeforeReadingOrWriting) {
    constexpr std::uint32_t k32 = TargetAddress::kind_32;
    constexpr std::uint32_t k64 = TargetAddress::kind_64;
    struct {
        const char* what;
        std::uint32_t kind;
        std::uint64_t address;
        std::uint64_t size;
        std::uint32_t memoryType;
        int code;
        // The width the reader is asked for when the access goes through.
        std::uint32_t width;
    } const table[] = {
        {"bytes of unit 1", k32, 0x1000, 3, 0, 0, 4},
        {"3 bytes of unit 2", k32, 0x1000, 3, 1, 3, 0},
        {"4 bytes of unit 2", k32, 0x1000, 4, 1, 0, 2},
        {"6 bytes of unit 4", k32, 0x1000, 6, 2, 3, 0},
        {"8 bytes of unit 4", k32, 0x1000, 8, 2, 0, 4},
        {"last 4 bytes of 32-bit space", k32, 0xfffffffc, 4, 0, 0, 4},
        {"past the top of 32-bit space", k32, 0xfffffffc, 8, 0, 7, 0},
        {"one byte at the top", k32, 0xffffffff, 1, 0, 0, 4},
        {"two bytes at the top", k32, 0xffffffff, 2, 0, 7, 0},
        {"more than 4 GiB at 0", k32, 0, 0x100000004, 0, 7, 0},
        {"a 64-bit address above 4 GiB", k64, 0xfffffffc, 8, 0, 0, 4},
        {"past the top of 64-bit space", k64, 0xfffffffffffffffc, 8, 0, 7, 0},
        {"empty at 0", k32, 0, 0, 0, 0, 4},
        {"empty elsewhere", k32, 0x1000, 0, 0, 7, 0},
    };
    for (const auto& c : table) {
        for (bool write : {false, true}) {
            memory_thread thread;
            const TargetAddress address(c.address, c.kind);
            // Large sizes never reach the buffer: only checked ranges are served.
            std::vector<std::uint8_t> buffer(c.code == 0 ? c.size : 1, 0x5a);
            const MemoryAccessResults results =
                write ? thread.WriteMemoryChecked(address, c.size, buffer.data(),
                                                  Request(c.memoryType))
                      : thread.ReadMemoryChecked(address, c.size, buffer.data(),
                                                 Request(c.memoryType));
            const std::string where = std::string(c.what) + (write ? " (write)" : " (read)");
            if (c.code != 0) {
                EXPECT_EQ(Codes(results), std::vector<int>{c.code}) << where;
                EXPECT_EQ(results.Results()[0].address, address) << where;
                EXPECT_EQ(results.Results()[0].length, c.size) << where;
                EXPECT_TRUE(results.Results()[0].text.empty()) << where;
                EXPECT_TRUE(thread.memory.calls.empty()) << where;
                EXPECT_TRUE(thread.hooks.empty()) << where;
                EXPECT_TRUE(thread.memory.bytes.empty()) << where;
                continue;
            }
            ASSERT_EQ(thread.memory.calls.size(), 1u) << where;
            std::ostringstream expected;
            expected << (write ? "write " : "read ") << c.memoryType << " " << address.ToString()
                     << " " << c.size << " " << c.width;
            EXPECT_EQ(thread.memory.calls[0], expected.str()) << where;
            const std::vector<std::string> hooks =
                write ? std::vector<std::string>{"OnMemoryWritten", "OnMemoryWriteKind"}
                      : std::vector<std::string>{"OnMemoryRead"};
            EXPECT_EQ(thread.hooks, hooks) << where;
        }
    }
}

TEST(ThreadMemoryTest, WritesThenReadsBackAcrossUnitEdges) {
    memory_thread thread;
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    for (std::uint64_t start : {0x0ffeu, 0x0fffu, 0x1000u, 0x1001u}) {
        const TargetAddress address(start, TargetAddress::kind_32);
        const std::uint32_t memoryType = start % 2 == 0 ? 1 : 0;
        ASSERT_FALSE(
            thread.WriteMemoryChecked(address, data.size(), data.data(), Request(memoryType))
                .AnyFailed());
        std::vector<std::uint8_t> back(data.size());
        ASSERT_FALSE(
            thread.ReadMemoryChecked(address, back.size(), back.data(), Request(memoryType))
                .AnyFailed());
        EXPECT_EQ(back, data) << start;
    }
}

TEST(ThreadMemoryTest, UncachedAccessesGoToTheMemoryBelowTheCaches) {
    memory_thread thread;
    sparse_memory below;
    thread.uncachedView = &below;
    thread.memory.bytes[0x1000] = 0x11;
    below.bytes[0x1000] = 0x22;
    const TargetAddress address(0x1000, TargetAddress::kind_32);
    for (bool uncached : {false, true}) {
        MemoryAccessOptions request = Request(0);
        request.uncached = uncached;
        std::uint8_t byte = 0;
        ASSERT_TRUE(thread.ReadMemoryChecked(address, 1, &byte, request).AllSucceeded());
        EXPECT_EQ(byte, uncached ? 0x22 : 0x11);
    }
    MemoryAccessOptions request = Request(0);
    request.uncached = true;
    const std::uint8_t value = 0x33;
    ASSERT_TRUE(thread.WriteMemoryChecked(address, 1, &value, request).AllSucceeded());
    EXPECT_EQ(below.bytes.at(0x1000), 0x33);
    EXPECT_EQ(thread.memory.bytes.at(0x1000), 0x11);
    EXPECT_EQ(below.calls,
              (std::vector<std::string>{"read 0 0x00001000 1 4", "write 0 0x00001000 1 4"}));
    EXPECT_EQ(thread.memory.calls, std::vector<std::string>{"read 0 0x00001000 1 4"});
    // The thread's hooks run whichever memory serves the access.
    EXPECT_EQ(thread.hooks, (std::vector<std::string>{"OnMemoryRead", "OnMemoryRead",
                                                      "OnMemoryWritten", "OnMemoryWriteKind"}));
}

TEST(ThreadMemoryTest, MasksBreakpointsOnlyWhenAsked) {
    memory_thread thread;
    const TargetAddress address(0x2000, TargetAddress::kind_32);
    const std::vector<std::uint8_t> data = {0xaa, 0x11};
    ASSERT_FALSE(thread.WriteMemoryChecked(address, 2, data.data(), Request(0, 1)).AnyFailed());
    // The planted breakpoint stays on the target; the caller's data is not changed.
    EXPECT_EQ(thread.memory.bytes[0x2000], 0xcc);
    EXPECT_EQ(data[0], 0xaa);
    std::vector<std::uint8_t> back(2);
    ASSERT_FALSE(thread.ReadMemoryChecked(address, 2, back.data(), Request(0, 0)).AnyFailed());
    EXPECT_EQ(back[0], 0xcc);
    ASSERT_FALSE(thread.ReadMemoryChecked(address, 2, back.data(), Request(0, 1)).AnyFailed());
    EXPECT_EQ(back[0], 0xaa);
    EXPECT_EQ(thread.hooks,
              (std::vector<std::string>{"OnMemoryWritten", "MaskWrite", "OnMemoryWriteKind",
                                        "OnMemoryRead", "OnMemoryRead", "MaskRead"}));
}

// Python's struct module packs the values; the thread must read them back from a big-endian
// target in host order, and write them as the target holds them.
TEST(ThreadMemoryTest, WideValuesMatchPythonStruct) {
    const std::string packed = test_support::shell_output(
        "python3 -c \"import struct; "
        "w = (0x01020304, 0xa0b0c0d0, 0x11223344); big = (0x0102030405060708, 0x1112131415161718); "
        "print(struct.pack('>3I', *w).hex()); print(struct.pack('<3I', *w).hex()); "
        "print(struct.pack('>QQ', *big).hex()); print(struct.pack('<QQ', big[1], big[0]).hex())\"");
    std::istringstream lines(packed);
    std::string be12, host12, be16, host16;
    lines >> be12 >> host12 >> be16 >> host16;
    ASSERT_EQ(be12.size(), 24u);
    ASSERT_EQ(be16.size(), 32u);

    struct {
        std::uint32_t size;
        std::string target;
        std::string host;
    } const table[] = {{12, be12, host12}, {16, be16, host16}};
    for (const auto& c : table) {
        memory_thread thread;
        thread.bigEndian = true;
        const TargetAddress address(0x3000, TargetAddress::kind_32);
        const std::vector<std::uint8_t> host = FromHex(c.host);
        ASSERT_FALSE(
            thread.WriteMemoryValue(address, c.size, host.data(), {0, 0, 0, 0}, 2, 0).AnyFailed());
        std::vector<std::uint8_t> onTarget;
        for (std::uint32_t i = 0; i < c.size; ++i) {
            onTarget.push_back(thread.memory.bytes[0x3000 + i]);
        }
        EXPECT_EQ(Hex(onTarget), c.target) << c.size;
        std::vector<std::uint8_t> back(c.size);
        ASSERT_FALSE(
            thread.ReadMemoryValue(address, c.size, back.data(), {0, 0, 0, 0}, 2, 0).AnyFailed());
        EXPECT_EQ(Hex(back), c.host) << c.size;
        // A little-endian target holds host order.
        thread.bigEndian = false;
        ASSERT_FALSE(
            thread.ReadMemoryValue(address, c.size, back.data(), {0, 0, 0, 0}, 2, 0).AnyFailed());
        EXPECT_EQ(Hex(back), c.target) << c.size;
    }
}

TEST(ThreadMemoryTest, RefusesValueSizesItCannotOrder) {
    struct {
        std::uint32_t size;
        bool bigEndian;
        bool ok;
    } const table[] = {
        {6, true, false},  {6, false, true}, {3, true, false}, {3, false, true},
        {5, false, false}, {1, true, true},  {2, true, true},  {8, true, true},
    };
    for (const auto& c : table) {
        memory_thread thread;
        thread.bigEndian = c.bigEndian;
        const TargetAddress address(0x4000, TargetAddress::kind_32);
        std::vector<std::uint8_t> value(c.size, 0x42);
        const MemoryAccessResults written =
            thread.WriteMemoryValue(address, c.size, value.data(), {0, 0, 0, 0}, 2, 0);
        const MemoryAccessResults read =
            thread.ReadMemoryValue(address, c.size, value.data(), {0, 0, 0, 0}, 2, 0);
        for (const MemoryAccessResults* results : {&written, &read}) {
            if (c.ok) {
                EXPECT_FALSE(results->AnyFailed()) << c.size;
                continue;
            }
            ASSERT_EQ(Codes(*results), std::vector<int>{3}) << c.size;
            EXPECT_EQ(results->Results()[0].text, "Invalid memory size: " + std::to_string(c.size));
        }
        // A value that cannot be ordered is never written.
        EXPECT_EQ(thread.memory.bytes.empty(), !c.ok) << c.size;
    }
}

// The bytes of a section of an ELF file of the MIPS cross compiler, by address.
program_image LoadSection(const std::string& path, const std::string& section) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> elf((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t{elf.at(at)} << 24) | (std::uint32_t{elf.at(at + 1)} << 16) |
               (std::uint32_t{elf.at(at + 2)} << 8) | elf.at(at + 3);
    };
    const auto be16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>((elf.at(at) << 8) | elf.at(at + 1));
    };
    if (elf.size() < 52 || elf[4] != 1 || elf[5] != 2) {
        throw std::runtime_error("not a 32-bit big-endian ELF file: " + path);
    }
    const std::uint32_t sectionTable = be32(0x20);
    const std::uint16_t entrySize = be16(0x2e);
    const std::uint16_t count = be16(0x30);
    const std::uint32_t names = be32(sectionTable + entrySize * be16(0x32) + 16);
    program_image image;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t header = sectionTable + std::size_t{entrySize} * i;
        const char* name = reinterpret_cast<const char*>(&elf.at(names + be32(header)));
        if (section != name) {
            continue;
        }
        const std::uint32_t address = be32(header + 12);
        const std::uint32_t offset = be32(header + 16);
        const std::uint32_t size = be32(header + 20);
        for (std::uint32_t b = 0; b < size; ++b) {
            image.bytes[address + b] = elf.at(offset + b);
        }
    }
    return image;
}

// The bytes objdump -s shows for a section, by address.
std::map<std::uint64_t, std::uint8_t> ObjdumpSection(const std::string& path,
                                                     const std::string& section) {
    std::istringstream dump(
        test_support::shell_output("mips-linux-gnu-objdump -s -j " + section + " " + path));
    std::map<std::uint64_t, std::uint8_t> bytes;
    std::string line;
    while (std::getline(dump, line)) {
        std::istringstream words(line);
        std::string first;
        if (line.size() < 2 || line[0] != ' ' || !(words >> first) ||
            first.find_first_not_of("0123456789abcdef") != std::string::npos) {
            continue;
        }
        std::uint64_t address = std::stoull(first, nullptr, 16);
        for (int group = 0; group < 4; ++group) {
            std::string hex;
            if (!(words >> hex) || hex.find_first_not_of("0123456789abcdef") != std::string::npos ||
                hex.size() % 2 != 0 || hex.size() > 8) {
                break;
            }
            for (std::uint8_t b : FromHex(hex)) {
                bytes[address++] = b;
            }
        }
    }
    return bytes;
}

TEST(ThreadMemoryTest, UnmappedCodeComesFromTheProgramFile) {
    test_support::scratch_directory scratch;
    const std::string source = scratch.path() + "prog.c";
    const std::string program = scratch.path() + "prog.elf";
    std::ofstream(source) << "int twice(int x) { return x * 2 + 7; }\n"
                             "int thrice(int x) { return twice(x) + x; }\n";
    test_support::shell_output("mips-linux-gnu-gcc -O1 -nostdlib -static -Wl,-Ttext=0x80001000 "
                               "-Wl,-e,twice -o " +
                               program + " " + source);
    const program_image image = LoadSection(program, ".text");
    ASSERT_GE(image.bytes.size(), 16u);
    ASSERT_EQ(image.bytes, ObjdumpSection(program, ".text"));
    const std::uint64_t start = image.bytes.begin()->first;
    ASSERT_EQ(start, 0x80001000u);

    struct {
        const char* what;
        int mode;
        std::uint32_t codeData;
        bool uncached;
        std::vector<int> codes;
    } const table[] = {
        // The bytes from the file join the target's into one successful stretch.
        {"setting absent or 1", 1, 1, false, {0}},
        {"setting 0", 0, 1, false, {0, 5, 0}},
        {"not code or data", 1, 0, false, {0, 5, 0}},
        // A read that must see the target (a verify) never takes the file's bytes for its own.
        {"uncached", 1, 1, true, {0, 5, 0}},
    };
    for (const auto& c : table) {
        memory_thread thread;
        thread.image = &image;
        thread.pfileMode = c.mode;
        // The target holds its own bytes (0x77) except in one unmapped 16-byte page.
        for (std::uint64_t a = start; a < start + 48; ++a) {
            thread.memory.bytes[a] = 0x77;
        }
        thread.memory.unmappedPages.insert(start + 16);
        std::vector<std::uint8_t> buffer(48, 0);
        MemoryAccessOptions request = Request(0, 0, c.codeData);
        request.uncached = c.uncached;
        const MemoryAccessResults results = thread.ReadMemoryChecked(
            TargetAddress(start, TargetAddress::kind_32), buffer.size(), buffer.data(), request);
        EXPECT_EQ(Codes(results), c.codes) << c.what;
        ASSERT_EQ(thread.memory.calls.size(), 1u) << c.what;
        for (std::uint64_t i = 0; i < buffer.size(); ++i) {
            const bool fromFile = c.codes.size() == 1 && i >= 16 && i < 32;
            const bool untouched = c.codes.size() != 1 && i >= 16 && i < 32;
            const std::uint8_t expected = fromFile    ? image.bytes.at(start + i)
                                          : untouched ? 0
                                                      : 0x77;
            EXPECT_EQ(buffer[i], expected) << c.what << " at " << i;
        }
    }
}

TEST(ThreadMemoryTest, FillParametersAreChecked) {
    struct {
        std::uint64_t length;
        std::uint32_t accessSize;
        bool ok;
    } const table[] = {
        {4, 4, true},  {0x40000, 4, true},      {0x40004, 4, false},
        {6, 4, false}, {0x100000000, 4, false}, {8, 2, false},
        {0, 4, true},
    };
    for (const auto& c : table) {
        if (c.ok) {
            EXPECT_NO_THROW(CheckReadModWriteParameters(c.length, c.accessSize)) << c.length;
            continue;
        }
        try {
            CheckReadModWriteParameters(c.length, c.accessSize);
            ADD_FAILURE() << c.length;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "ReadModWrite parameters invalid length=" +
                                                 std::to_string(static_cast<int>(c.length)) +
                                                 " accessSize=" + std::to_string(c.accessSize));
        }
    }
}

TEST(ThreadMemoryTest, ResultDescriptionsAndHardFailures) {
    EXPECT_EQ(CodeText(0), "Successful");
    EXPECT_EQ(CodeText(1), "Failed - access denied due to ZIZ");
    EXPECT_EQ(CodeText(2), "Failed - access denied due to one shot request not being set");
    EXPECT_EQ(CodeText(3), "Failed - incorrect access size to word aligned memory");
    EXPECT_EQ(CodeText(5), "Failed - the memory is not mapped in the MMU or has no TLB entry");
    EXPECT_EQ(CodeText(6), "Failed - failed to connect to target");
    EXPECT_EQ(CodeText(7), "Failed - the address and/or range given is invalid");
    const TargetAddress at(0, TargetAddress::kind_32);
    for (int soft : {0, 1, 2, 5}) {
        EXPECT_TRUE(MemoryAccessResults(at, 4, soft).NoHardFailure()) << soft;
    }
    for (int hard : {3, 4, 6, 7, 8}) {
        EXPECT_FALSE(MemoryAccessResults(at, 4, hard).NoHardFailure()) << hard;
    }
}

} // namespace
