#include "scripting/xqtiny/memory_files.h"

#include "scripting/xqtiny/memory_arguments.h"

#include "foundation/os/file_system.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/xqtiny/tests/support/register_model_device.h"
#include "scripting/xqtiny/tests/support/script_error_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using test_support::file_contents;
using xqtiny_test::ErrorOf;
using bytes = std::vector<std::uint8_t>;

const std::array<std::uint32_t, 4> big_endian_configs = {0x80008482, 0x80000000, 0x80000000, 0};

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// What the reader of the width makes of the file, widened for comparison.
std::vector<std::uint64_t> ReadAs(std::size_t width, const std::string& path,
                                  std::uint64_t maximum) {
    return Scripting::WithElementType(static_cast<std::int64_t>(width), [&](auto element) {
        const auto elements = Scripting::ReadMemoryFile<decltype(element)>(path, maximum);
        return std::vector<std::uint64_t>(elements.begin(), elements.end());
    });
}

TEST(MemoryFilesTest, FilesHoldWholeLittleEndianElementsUpToTheMaximum) {
    test_support::scratch_directory dir;
    const std::string path = dir.path() + "seven.bin";
    WriteFile(path, std::string("\x01\x02\x03\x04\x05\x06\x07", 7));
    struct Case {
        std::size_t width;
        std::uint64_t maximum;
        std::vector<std::uint64_t> elements;
    };
    const Case cases[] = {
        {1, 0xFFFFFFFFu, {1, 2, 3, 4, 5, 6, 7}},
        {2, 0xFFFFFFFFu, {0x0201, 0x0403, 0x0605}},
        {4, 0xFFFFFFFFu, {0x04030201}},
        {8, 0xFFFFFFFFu, {}},
        {2, 5, {0x0201, 0x0403}},
        {1, 3, {1, 2, 3}},
        {4, 3, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAs(c.width, path, c.maximum), c.elements)
            << "width " << c.width << ", maximum " << c.maximum;
    }
    const std::vector<std::uint64_t> wide = {0x8877665544332211ull};
    EXPECT_EQ(Scripting::ElementsToFileBytes(wide),
              (bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(Scripting::ElementsFromFileBytes<std::uint64_t>(Scripting::ElementsToFileBytes(wide)),
              wide);
}

TEST(MemoryFilesTest, UnreadableEmptyAndOversizedFilesAreRefused) {
    test_support::scratch_directory dir;
    WriteFile(dir.path() + "empty.bin", "");
    const std::string cwd = file_ops::real_filesystem().current_directory();
    struct Case {
        std::string name;
        std::string error;
    };
    const Case cases[] = {
        {dir.path() + "empty.bin", "Unable to open '" + dir.path() +
                                       "empty.bin' in parameter "
                                       "'Filename'"},
        {dir.path() + "./sub/../missing.bin",
         "Unable to open '" + dir.path() + "missing.bin' in parameter 'Filename'"},
        {"no_such_dir/../missing.bin", "Unable to open '" + cwd + (cwd.back() == '/' ? "" : "/") +
                                           "missing.bin' in parameter 'Filename'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { Scripting::ReadMemoryFile<std::uint32_t>(c.name, 0xFFFFFFFFu); }),
                  c.error)
            << c.name;
    }

    // One element more than a transfer may move: refused unless the maximum cuts it down.
    const std::string big = dir.path() + "big.bin";
    std::ofstream(big, std::ios::binary).seekp(0x1000000).put('\x5A');
    EXPECT_EQ(ErrorOf([&] { Scripting::ReadMemoryFile<std::uint8_t>(big, 0xFFFFFFFFu); }),
              "Invalid Length, Max = 16MB in parameter 'Length'");
    EXPECT_EQ(ErrorOf([&] { Scripting::ReadMemoryFile<std::uint8_t>(big, 0x1FFFFFFFFull); }),
              "Invalid Length, Max = 16MB in parameter 'Length'");
    EXPECT_EQ(Scripting::ReadMemoryFile<std::uint32_t>(big, 0x1000000).size(), 0x400000u);
}

struct ModelCore {
    ModelCore()
        : t("Simulator sim",
            xqtiny_test::BoardOf({{xqtiny_test::MipsCore(0x19300, 0, big_endian_configs)}})) {}

    xqtiny_test::TinyOnModel t;
    const Scripting::TargetSelection core{0, 0, 0, 0};
};

TEST(MemoryFilesTest, SavedFilesAreLittleEndianWhateverTheTargetsOrder) {
    ModelCore m;
    test_support::scratch_directory dir;
    const std::string path = dir.path() + "saved.bin";
    // Creates the device, then gives it memory.
    ASSERT_TRUE(Scripting::SaveMemoryFile<std::uint8_t>(
        m.t.tiny, m.core, path, TargetAddress(0x100, 1), 0, 0, std::nullopt));
    EXPECT_EQ(file_contents(path), "");
    const bytes memory = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    for (std::size_t i = 0; i < memory.size(); ++i) {
        m.t.probe().memory[0x100 + i] = memory[i];
    }
    struct Case {
        std::uint32_t length;
        std::size_t width;
        std::string content;
    };
    const Case cases[] = {
        {5, 1, "\x11\x22\x33\x44\x55"},
        {5, 2, "\x22\x11\x44\x33\x66\x55"},
        {4, 4, "\x44\x33\x22\x11"},
        {1, 8, "\x88\x77\x66\x55\x44\x33\x22\x11"},
    };
    for (const Case& c : cases) {
        const TargetAddress start(0x100, TargetAddress::kind_32);
        Scripting::WithElementType(static_cast<std::int64_t>(c.width), [&](auto element) {
            Scripting::SaveMemoryFile<decltype(element)>(m.t.tiny, m.core, path, start, c.length, 0,
                                                         std::nullopt);
        });
        EXPECT_EQ(file_contents(path), c.content) << "length " << c.length << ", width " << c.width;
    }
}

TEST(MemoryFilesTest, AFailedSaveLeavesTheFileAsItWas) {
    ModelCore m;
    test_support::scratch_directory dir;
    const std::string path = dir.path() + "kept.bin";
    WriteFile(path, "before");
    const TargetAddress start(0x100, TargetAddress::kind_32);
    EXPECT_EQ(ErrorOf([&] {
                  Scripting::SaveMemoryFile<std::uint8_t>(m.t.tiny, m.core, path, start, 0x1000001,
                                                          0, std::nullopt);
              }),
              "Invalid Length, Max = 16MB in parameter 'Length'");
    Scripting::SaveMemoryFile<std::uint8_t>(m.t.tiny, m.core, dir.path() + "other.bin", start, 1, 0,
                                            std::nullopt);
    m.t.probe().memory_short_by = 1;
    EXPECT_ANY_THROW({
        Scripting::SaveMemoryFile<std::uint32_t>(m.t.tiny, m.core, path, start, 8, 0, std::nullopt);
    });
    EXPECT_EQ(file_contents(path), "before");

    m.t.probe().memory_short_by = 0;
    EXPECT_EQ(ErrorOf([&] {
                  Scripting::SaveMemoryFile<std::uint32_t>(
                      m.t.tiny, m.core, dir.path() + "no/such/dir.bin", start, 8, 0, std::nullopt);
              }),
              "Unable to create the file");
}

} // namespace
