#include "debug/download/prog_file_address_translator.h"

#include "debug/memory/memory_translators.h"
#include "debug/tests/support/download_target.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Maps kseg0 and kseg1 addresses to their physical address, as a MIPS target's memory
// translation does, and remembers every address and selector it was asked to translate.
class kseg_translator : public MemoryTranslator {
public:
    // The address is recorded before it is changed, so asked holds the input and not the result.
    // 0xA0002000 becomes 0x2000 under the mask, while 0x1000 lies outside the range and passes
    // through unchanged.
    void TranslateRead(TargetAddress& address, std::uint64_t&, std::uint32_t&,
                       MemoryAccessDescriptor& selector) override {
        asked.push_back(address);
        selectors.push_back(selector);
        if (address.value >= 0x80000000u && address.value < 0xC0000000u)
            address.value &= 0x1FFFFFFFu;
    }
    std::vector<TargetAddress> asked;
    std::vector<MemoryAccessDescriptor> selectors;
};

// The member order matters: context is built from bench.thread, and the thread is handed the
// address of translator, so bench has to come first.
struct translator_bench {
    translator_bench() { bench.thread.memoryTranslator = &translator; }
    xq_test::download_bench bench;
    kseg_translator translator;
    ProgramFileContext context{bench.thread, CObjFileManager::Create(symbols::TableMaker())};
};

TEST(ProgFileAddressTranslator, TranslatesThroughTheThreadsMemoryTranslator) {
    translator_bench b;
    ASSERT_EQ(b.bench.thread.addressKind(), TargetAddress::kind_32);
    CProgFileAddressTranslator translator(b.bench.thread, b.context);
    // Made: address 0 is passed once with the default selector.
    ASSERT_EQ(b.translator.asked.size(), 1u);
    EXPECT_EQ(b.translator.asked[0].value, 0u);
    EXPECT_EQ(b.translator.selectors[0], (MemoryAccessDescriptor{0, 1, 1, 0}));
    b.translator.asked.clear();
    b.translator.selectors.clear();

    struct Case {
        const char* name;
        std::uint64_t address;
        std::uint32_t wordA;
        std::uint32_t wordB;
        std::uint64_t translated;
        MemoryAccessDescriptor selector;
    };
    // Word B arrives as the selector's first field, and bit 3 of word A fills both middle fields:
    // 8 gives 1 and 1, 0xFFFFFFF7 gives 0 and 0.
    const Case cases[] = {
        {"kseg0", 0x80001000u, 0, 0, 0x1000u, {0, 0, 0, 0}},
        {"kseg1, bit 3 of word A", 0xA0002000u, 8, 0, 0x2000u, {0, 1, 1, 0}},
        {"other bits of word A are ignored", 0x80000010u, 0xFFFFFFF7u, 5, 0x10u, {5, 0, 0, 0}},
        {"all of word A", 0x80000010u, 0xFFFFFFFFu, 5, 0x10u, {5, 1, 1, 0}},
        {"word B is the memory type", 0x1000u, 0, 0x1234u, 0x1000u, {0x1234, 0, 0, 0}},
        // A 32-bit thread translates the lower half only.
        {"upper half", 0x12345678A0000040ull, 0, 0, 0x40u, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.translator.asked.clear();
        b.translator.selectors.clear();
        EXPECT_EQ(translator.Translate(c.address, c.wordA, c.wordB), c.translated);
        // One call for each translation; the check is an ASSERT because the lines below index the
        // first element.
        ASSERT_EQ(b.translator.asked.size(), 1u);
        // For 0x12345678A0000040 the memory translator is asked about 0xA0000040, which it turns
        // into 0x40.
        EXPECT_EQ(b.translator.asked[0].value, c.address & 0xFFFFFFFFu);
        EXPECT_EQ(b.translator.asked[0].space, 0u);
        EXPECT_EQ(b.translator.selectors[0], c.selector);
    }
}

TEST(ProgFileAddressTranslator, TheFileTranslatesItselfAgainOnceTheTranslatorIsGone) {
    translator_bench b;
    CObjFileMux* file = b.context.ProgramFile();
    ASSERT_NE(file, nullptr);
    {
        // The inner scope ends the translator while the file lives on, which is the situation
        // under test.
        CProgFileAddressTranslator translator(b.bench.thread, b.context);
        translator.InstallOn(*file);
        EXPECT_EQ(file->AddressTranslator()->Translate(0x80000100u, 0, 0), 0x100u);
    }
    EXPECT_EQ(file->AddressTranslator(), IdentityAddressTranslator());
    EXPECT_EQ(file->AddressTranslator()->Translate(0x80000100u, 0, 0), 0x80000100u);
    // Installed by other means, it is taken away all the same.
    {
        CProgFileAddressTranslator translator(b.bench.thread, b.context);
        file->SetAddressTranslator(&translator);
    }
    EXPECT_EQ(file->AddressTranslator(), IdentityAddressTranslator());
}

} // namespace
