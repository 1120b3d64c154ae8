// The Vantle code view over a memory that masks the upper halves of its Vantle words as the
// hardware does, translating through the table codec. Every write is read back from the memory
// itself and through the view; the expected words are the table's and the view's fixed words.

#include "debug/threads/korva/korva_vantle_view.h"

#include "debug/threads/korva/tests/support/vantle_memory_model.h"
#include "debug/threads/memory_view.h"
#include "debug/threads/previous_address.h"
#include "testing/korva_codec_stand_in/korva_codec_stand_in.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace korva_vantle;
using namespace korva_codec_stand_in;
using korva_vantle_test::At;
using korva_vantle_test::Bytes;
using korva_vantle_test::VantleMemoryModel;
using korva_vantle_test::Words;

namespace {

constexpr std::uint64_t kRegion = 0x20000;
constexpr std::uint64_t kRegionEnd = 0x20100;

const char* const kCodecMissing =
    "Error: Program File binary download error:\n%s\nError:   @ 0x%08x source instr(s): 0x%08x";
const char* const kEncodeUnknown =
    "Failure When Creating Vantle Op-Code. Unknown instruction encountered";
const char* const kEncodeCoreInExtended = "Failure When Creating Vantle Op-Code. Space allocated "
                                          "for extended op-code, core instruction encountered";
const char* const kEncodeTooLarge = "Failure When Creating Vantle Op-Code. Could not fit "
                                    "extended op-code into the 2 bytes allocated";
const char* const kDecodeUnknown =
    "Failure When Decoding Vantle Op-Code. Unknown instruction encountered";

struct Error {
    std::string text;
    std::uint64_t address;
    std::uint32_t word;
};

std::vector<Error> Texts(const CodeTranslationErrors& errors) {
    std::vector<Error> texts;
    for (const CodeTranslationError& error : errors) {
        texts.push_back({error.message.text(), error.address.value, error.word});
    }
    return texts;
}

bool operator==(const Error& a, const Error& b) {
    return a.text == b.text && a.address == b.address && a.word == b.word;
}

std::ostream& operator<<(std::ostream& out, const Error& e) {
    return out << "{\"" << e.text << "\", 0x" << std::hex << e.address << ", 0x" << e.word << "}";
}

class VantleViewTest : public ::testing::Test {
protected:
    VantleViewTest() {
        memory.regions = {{kRegion, kRegionEnd}};
        codec = std::make_shared<TableCodec>();
    }

    KorvaVantleView View() {
        return KorvaVantleView(memory, [this](std::uint32_t type) {
            factoryTypes.push_back(type);
            return codec;
        });
    }

    // Reads length bytes at the address from the memory and through the view.
    std::vector<std::uint8_t> ReadView(KorvaVantleView& view, std::uint64_t address,
                                       std::uint32_t length, bool& incomplete,
                                       CodeTranslationErrors* errors,
                                       const TargetAddress& limit = TargetAddress()) {
        std::vector<std::uint8_t> buffer(length);
        EXPECT_TRUE(memory.ReadCode(At(address), length, buffer.data()));
        view.TranslateCodeAccess(true, At(address), length, buffer.data(), incomplete, limit,
                                 errors);
        return buffer;
    }

    // Writes view words through the view into the memory; the result of the translation.
    bool WriteView(KorvaVantleView& view, std::uint64_t address,
                   const std::vector<std::uint32_t>& words, CodeTranslationErrors* errors) {
        std::vector<std::uint8_t> buffer = Bytes(words);
        bool incomplete = true;
        const bool result = view.TranslateCodeAccess(
            false, At(address), buffer.size(), buffer.data(), incomplete, TargetAddress(), errors);
        EXPECT_FALSE(incomplete);
        memory.Write(address, buffer);
        return result;
    }

    VantleMemoryModel memory;
    std::shared_ptr<TableCodec> codec;
    std::vector<std::uint32_t> factoryTypes;
};

TEST_F(VantleViewTest, ReadShowsOneUnitWordsMarkersAndTwoUnitWords) {
    // u, then x y, then the no-op unit.
    memory.WriteWords(kRegion, {0xFFFF1001, 0xFFFF8412, 0xFFFF3456, 0xFFFF1FFE});
    KorvaVantleView view = View();
    struct Case {
        std::uint32_t length;
        std::vector<std::uint32_t> view;
        bool incomplete;
    } cases[] = {
        {16, {kAddWord, kExtendedMarker, kLoadWord, kNopWord}, false},
        {12, {kAddWord, kExtendedMarker, kLoadWord}, false},
        // The second unit lies beyond the read.
        {8, {kAddWord, kExtendedMarker}, true},
        {4, {kAddWord}, false},
    };
    for (const Case& c : cases) {
        CodeTranslationErrors errors;
        bool incomplete = !c.incomplete;
        const std::vector<std::uint8_t> bytes =
            ReadView(view, kRegion, c.length, incomplete, &errors);
        EXPECT_EQ(Words(bytes), c.view) << c.length;
        EXPECT_EQ(incomplete, c.incomplete) << c.length;
        EXPECT_TRUE(errors.empty()) << c.length;
    }
    // The codec is made once, for the thread's processor type.
    EXPECT_EQ(factoryTypes, std::vector<std::uint32_t>{0x1300});
}

TEST_F(VantleViewTest, WritingTheViewBackStoresTheUnits) {
    KorvaVantleView view = View();
    CodeTranslationErrors errors;
    EXPECT_FALSE(
        WriteView(view, kRegion, {kAddWord, kExtendedMarker, kLoadWord, kTrapWord}, &errors));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(memory.WordsAt(kRegion, 4),
              (std::vector<std::uint32_t>{0xFFFF1001, 0xFFFF8412, 0xFFFF3456, 0xFFFF3000}));
    // The word after the marker was encoded in its two-unit space, the others in the usual one.
    std::vector<std::pair<std::uint32_t, int>> spaces;
    for (const TableCodec::Call& call : codec->calls()) {
        ASSERT_TRUE(call.encode);
        spaces.push_back({call.coreWord, call.space});
    }
    EXPECT_EQ(spaces, (std::vector<std::pair<std::uint32_t, int>>{
                          {kAddWord, 4}, {kExtendedMarker, 4}, {kLoadWord, -5}, {kTrapWord, 4}}));
    // And the view reads back what was written.
    bool incomplete = true;
    EXPECT_EQ(Words(ReadView(view, kRegion, 16, incomplete, nullptr)),
              (std::vector<std::uint32_t>{kAddWord, kExtendedMarker, kLoadWord, kTrapWord}));
    EXPECT_FALSE(incomplete);
}

TEST_F(VantleViewTest, EncodingFailuresAreRecordedWithTheirWords) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> view;
        std::vector<std::uint32_t> memory;
        std::vector<Error> errors;
    } cases[] = {
        // Only the second unit fits in the word given.
        {"two units without a marker",
         {kLoadWord, kAddWord},
         {0xFFFF3456, 0xFFFF1001},
         {{kEncodeTooLarge, kRegion, kLoadWord}}},
        // The marker asks for the two-unit form, which this word has.
        {"marker before a word with both forms",
         {kExtendedMarker, kAddWord},
         {0xFFFF8200, 0xFFFF0001},
         {}},
        // A word with only one unit after a marker: the marker stays as it was written.
        {"marker before a one-unit word",
         {kExtendedMarker, kMoveWord},
         {0xFFFF001E, 0xFFFF1002},
         {{kEncodeCoreInExtended, kRegion + 4, kMoveWord}}},
        {"no Vantle form",
         {kCoreOnlyWord, kCallWord, kNopWord},
         {0xFFFF0000, 0xFFFFCDEF, 0xFFFF1FFE},
         {{kEncodeUnknown, kRegion, kCoreOnlyWord}, {kEncodeTooLarge, kRegion + 4, kCallWord}}},
        // A failed word after a marker clears the marker's claim: the next word is plain again.
        {"marker before an unknown word",
         {kExtendedMarker, kCoreOnlyWord, kLoadWord},
         {0xFFFF001E, 0xFFFF0000, 0xFFFF3456},
         {{kEncodeUnknown, kRegion + 4, kCoreOnlyWord}, {kEncodeTooLarge, kRegion + 8, kLoadWord}}},
    };
    for (const Case& c : cases) {
        VantleMemoryModel fresh;
        fresh.regions = memory.regions;
        memory = fresh;
        KorvaVantleView view = View();
        CodeTranslationErrors errors;
        EXPECT_EQ(WriteView(view, kRegion, c.view, &errors), !c.errors.empty()) << c.name;
        EXPECT_EQ(memory.WordsAt(kRegion, c.memory.size()), c.memory) << c.name;
        EXPECT_EQ(Texts(errors), c.errors) << c.name;
    }
}

TEST_F(VantleViewTest, WordsOutsideVantleCodeAreLeftAlone) {
    // The range starts in core code 8 bytes below the region and runs into it.
    KorvaVantleView view = View();
    CodeTranslationErrors errors;
    EXPECT_TRUE(
        WriteView(view, kRegion - 8, {kLoadWord, kExtendedMarker, kLoadWord, kMoveWord}, &errors));
    EXPECT_EQ(memory.WordsAt(kRegion - 8, 4),
              (std::vector<std::uint32_t>{kLoadWord, kExtendedMarker, 0xFFFF3456, 0xFFFF1002}));
    // The marker in core code makes no room for the first Vantle word.
    EXPECT_EQ(Texts(errors), (std::vector<Error>{{kEncodeTooLarge, kRegion, kLoadWord}}));
    ASSERT_EQ(codec->calls().size(), 2u);
    EXPECT_EQ(codec->calls()[0].space, 4);

    // A core word whose low half is a first unit is not decoded.
    memory.WriteWords(kRegion - 4, {0xFFFF8412});
    memory.WriteWords(kRegion, {0xFFFF1001});
    bool incomplete = true;
    errors.clear();
    EXPECT_EQ(Words(ReadView(view, kRegion - 4, 8, incomplete, &errors)),
              (std::vector<std::uint32_t>{0xFFFF8412, kAddWord}));
    EXPECT_FALSE(incomplete);
    EXPECT_TRUE(errors.empty());
}

TEST_F(VantleViewTest, DecodingFailuresKeepTheWordAsRead) {
    // 0x8999 is the prefix of no two-unit instruction.
    memory.WriteWords(kRegion, {0xFFFF7777, 0xFFFF8999, 0xFFFF0001, 0xFFFF1002});
    KorvaVantleView view = View();
    CodeTranslationErrors errors;
    bool incomplete = true;
    EXPECT_EQ(Words(ReadView(view, kRegion, 16, incomplete, &errors)),
              (std::vector<std::uint32_t>{0xFFFF7777, 0xFFFF8999, 0xFFFF0001, kMoveWord}));
    EXPECT_FALSE(incomplete);
    EXPECT_EQ(Texts(errors), (std::vector<Error>{{kDecodeUnknown, kRegion, 0x77778999},
                                                 {kDecodeUnknown, kRegion + 4, 0x89990001},
                                                 {kDecodeUnknown, kRegion + 8, 0x00011002}}));
    // Without a list the same read reports nothing and translates the same.
    const std::vector<std::uint8_t> again = ReadView(view, kRegion, 16, incomplete, nullptr);
    EXPECT_EQ(Words(again),
              (std::vector<std::uint32_t>{0xFFFF7777, 0xFFFF8999, 0xFFFF0001, kMoveWord}));
}

TEST_F(VantleViewTest, LimitCutsATwoUnitInstruction) {
    memory.WriteWords(kRegion, {0xFFFF1002, 0xFFFF85AB, 0xFFFFCDEF, 0xFFFF1001});
    KorvaVantleView view = View();
    struct Case {
        TargetAddress limit;
        std::vector<std::uint32_t> view;
        std::vector<Error> errors;
    } cases[] = {
        // The limit between the two units: the cut instruction, then its second unit alone.
        {At(kRegion + 8),
         {kMoveWord, kCutInstruction, 0xFFFFCDEF, kAddWord},
         {{kDecodeUnknown, kRegion + 8, 0xCDEF1001}}},
        {At(kRegion + 11),
         {kMoveWord, kCutInstruction, 0xFFFFCDEF, kAddWord},
         {{kDecodeUnknown, kRegion + 8, 0xCDEF1001}}},
        // At the instruction's start or end the limit cuts nothing.
        {At(kRegion + 4), {kMoveWord, kExtendedMarker, kCallWord, kAddWord}, {}},
        {At(kRegion + 12), {kMoveWord, kExtendedMarker, kCallWord, kAddWord}, {}},
        // A limit of address 0 or without an address size is none.
        {At(0), {kMoveWord, kExtendedMarker, kCallWord, kAddWord}, {}},
        {TargetAddress(kRegion + 8, TargetAddress::kind_unset),
         {kMoveWord, kExtendedMarker, kCallWord, kAddWord},
         {}},
    };
    for (const Case& c : cases) {
        CodeTranslationErrors errors;
        bool incomplete = true;
        EXPECT_EQ(Words(ReadView(view, kRegion, 16, incomplete, &errors, c.limit)), c.view)
            << c.limit.ToString();
        EXPECT_FALSE(incomplete);
        EXPECT_EQ(Texts(errors), c.errors) << c.limit.ToString();
    }
}

TEST_F(VantleViewTest, UnalignedReadZeroesTheLeadAndDecodesFromTheNextWord) {
    memory.WriteWords(kRegion, {0xFFFF1001, 0xFFFF8412, 0xFFFF3456});
    KorvaVantleView view = View();
    bool incomplete = true;
    CodeTranslationErrors errors;
    const std::vector<std::uint8_t> bytes = ReadView(view, kRegion + 2, 10, incomplete, &errors);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(Words(bytes, 2), (std::vector<std::uint32_t>{kExtendedMarker, kLoadWord}));
    EXPECT_FALSE(incomplete);
    EXPECT_TRUE(errors.empty());
    // A read of less than what reaches the next word is all lead.
    std::vector<std::uint8_t> lead(2, 0xAA);
    view.TranslateCodeAccess(true, At(kRegion + 1), 2, lead.data(), incomplete, TargetAddress(),
                             nullptr);
    EXPECT_EQ(lead, (std::vector<std::uint8_t>{0, 0}));

    // A write from the middle of a word leaves the lead as given and encodes the rest.
    std::vector<std::uint8_t> write = {0x11, 0x22};
    const std::vector<std::uint8_t> word = Bytes({kMoveWord});
    write.insert(write.end(), word.begin(), word.end());
    view.TranslateCodeAccess(false, At(kRegion + 6), write.size(), write.data(), incomplete,
                             TargetAddress(), nullptr);
    EXPECT_EQ(write, (std::vector<std::uint8_t>{0x11, 0x22, 0x02, 0x10, 0xFF, 0xFF}));
}

TEST_F(VantleViewTest, AccessesOutsideVantleCodeAreNotTranslated) {
    memory.WriteWords(0x10000, {0xFFFF1001});
    KorvaVantleView view = View();
    std::vector<std::uint8_t> bytes = Bytes({0xFFFF1001});
    bool incomplete = true;
    CodeTranslationErrors errors;
    EXPECT_FALSE(view.TranslateCodeAccess(true, At(0x10000), 4, bytes.data(), incomplete,
                                          TargetAddress(), &errors));
    EXPECT_TRUE(view.TranslateCodeAccess(true, At(0x10000), 4, bytes.data(), incomplete,
                                         TargetAddress(), nullptr));
    EXPECT_FALSE(incomplete);
    EXPECT_EQ(Words(bytes), std::vector<std::uint32_t>{0xFFFF1001});
    EXPECT_TRUE(codec->calls().empty());
    EXPECT_TRUE(factoryTypes.empty());
}

TEST_F(VantleViewTest, VantleRangeProbesTheRegionGranularity) {
    KorvaVantleView view = View();
    struct Case {
        std::uint64_t address;
        std::uint64_t length;
        std::uint32_t granularity;
        bool vantle;
    } cases[] = {
        {kRegion, 4, 0x2000, true},
        {kRegionEnd - 4, 4, 0x2000, true},
        // Only the end address is Vantle code.
        {kRegion - 0x100, 0x100, 0x2000, true},
        {kRegion - 0x104, 0x100, 0x2000, false},
        // The range covers the whole region: found by the probe 0x2000 into it.
        {kRegion - 0x2000, 0x2200, 0x2000, true},
        {kRegion - 0x2000, 0x2200, 0x4000, false},
        {kRegion - 0x2000, 0x2200, 0, false},
        {kRegion - 0x4000, 0x4000 + 0x100, 0x4000, true},
        {kRegion - 0x2001, 0x2001, 0x2000, true},
        {kRegionEnd, 0x100, 0x2000, false},
    };
    for (const Case& c : cases) {
        memory.granularity = c.granularity;
        memory.regions = {{kRegion, kRegionEnd}};
        EXPECT_EQ(view.IsVantleRange(At(c.address), c.length), c.vantle)
            << std::hex << c.address << " " << c.length << " " << c.granularity;
    }
    memory.granularity = 0x2000;
    memory.hasVantle = false;
    EXPECT_FALSE(view.IsVantleRange(At(kRegion), 4));
}

TEST_F(VantleViewTest, WithoutACodecWordsStayAndEachCallReportsIt) {
    memory.WriteWords(kRegion, {0xFFFF1001, 0xFFFF8412, 0xFFFF3456});
    // The library's own codec creation, for a type outside the Korva family: no codec.
    memory.processorType = 0x0800;
    KorvaVantleView view(memory);
    CodeTranslationErrors errors;
    bool incomplete = true;
    EXPECT_TRUE(view.TranslateCodeAccess(true, At(kRegion + 4), 8,
                                         Bytes({0xFFFF8412, 0xFFFF3456}).data(), incomplete,
                                         TargetAddress(), &errors));
    EXPECT_EQ(Words(ReadView(view, kRegion, 12, incomplete, &errors)),
              (std::vector<std::uint32_t>{0xFFFF1001, 0xFFFF8412, 0xFFFF3456}));
    EXPECT_FALSE(incomplete);
    std::vector<std::uint8_t> write = Bytes({kAddWord});
    view.TranslateCodeAccess(false, At(kRegion + 8), 4, write.data(), incomplete, TargetAddress(),
                             &errors);
    EXPECT_EQ(Words(write), std::vector<std::uint32_t>{kAddWord});
    EXPECT_EQ(Texts(errors), (std::vector<Error>{{kCodecMissing, kRegion + 4, 0},
                                                 {kCodecMissing, kRegion, 0},
                                                 {kCodecMissing, kRegion + 8, 0}}));
    EXPECT_EQ(errors[0].message, Messages[msg::kDownloadError]);
    EXPECT_FALSE(view.GetVantleCodec(nullptr, At(kRegion)));
}

TEST_F(VantleViewTest, LibraryCodecLeavesEveryFormUnresolvedWithoutItsTables) {
    memory.WriteWords(kRegion, {0xFFFF1001, 0xFFFF8412, 0xFFFF3456, 0xFFFFB000, 0xFFFF0000});
    // The library's own codec for a Korva type: its form sets hold no forms yet, so every unit
    // decodes, by the length its first unit tells, to the unresolved word.
    KorvaVantleView view(memory);
    CodeTranslationErrors errors;
    bool incomplete = true;
    EXPECT_EQ(Words(ReadView(view, kRegion, 20, incomplete, &errors)),
              (std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                          korva_vantle::kExtendedMarker, 0xFFFFFFFF}));
    EXPECT_FALSE(incomplete);
    EXPECT_TRUE(errors.empty());
    ASSERT_TRUE(memory.codec);
    // Nothing encodes.
    std::vector<std::uint8_t> write = Bytes({kAddWord});
    view.TranslateCodeAccess(false, At(kRegion + 8), 4, write.data(), incomplete, TargetAddress(),
                             &errors);
    EXPECT_EQ(Words(write), std::vector<std::uint32_t>{0xFFFF0000});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, Messages[msg::kVantleUnknownInstruction]);
    EXPECT_EQ(errors[0].address.value, kRegion + 8);
    EXPECT_EQ(errors[0].word, kAddWord);
}

TEST_F(VantleViewTest, CodecCreationIsTriedAgainUntilItSucceeds) {
    int attempts = 0;
    KorvaVantleView view(memory, [&](std::uint32_t type) -> KorvaCoDecPtr {
        ++attempts;
        EXPECT_EQ(type, 0x1300u);
        return attempts < 3 ? nullptr : codec;
    });
    CodeTranslationErrors errors;
    EXPECT_FALSE(view.GetVantleCodec(&errors, At(0x1234)));
    EXPECT_FALSE(view.GetVantleCodec(nullptr, At(0x1234)));
    EXPECT_EQ(view.GetVantleCodec(&errors, At(0x5678)), codec);
    EXPECT_EQ(view.GetVantleCodec(&errors, At(0x5678)), codec);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(Texts(errors), (std::vector<Error>{{kCodecMissing, 0x1234, 0}}));
    // The thread keeps the codec: another view over it makes none.
    EXPECT_EQ(memory.codec, codec);
    KorvaVantleView again(memory, [](std::uint32_t) -> KorvaCoDecPtr {
        ADD_FAILURE() << "a second codec was made";
        return nullptr;
    });
    EXPECT_EQ(again.GetVantleCodec(nullptr, At(0)), codec);
}

TEST_F(VantleViewTest, InstructionSizes) {
    KorvaVantleView view = View();
    std::uint8_t minimum = 0;
    std::uint8_t maximum = 0;
    EXPECT_EQ(view.GetMinInstructionSize(), 4);
    EXPECT_EQ(view.GetMaxInstructionSize(), 8);
    EXPECT_EQ(view.GetInstrSizes(), (std::vector<std::uint8_t>{8, 4}));
    view.GetMinMaxInstrSizesAtAddress(At(kRegion), minimum, maximum);
    EXPECT_EQ((std::vector<int>{minimum, maximum}), (std::vector<int>{4, 8}));
    view.GetMinMaxInstrSizesAtAddress(At(kRegionEnd), minimum, maximum);
    EXPECT_EQ((std::vector<int>{minimum, maximum}), (std::vector<int>{4, 4}));
    memory.hasVantle = false;
    EXPECT_EQ(view.GetMaxInstructionSize(), 4);
    EXPECT_EQ(view.GetInstrSizes(), (std::vector<std::uint8_t>{4}));
    view.GetMinMaxInstrSizesAtAddress(At(kRegion), minimum, maximum);
    EXPECT_EQ((std::vector<int>{minimum, maximum}), (std::vector<int>{4, 4}));
}

TEST_F(VantleViewTest, PreviousInstruction) {
    KorvaVantleView view = View();
    // The decoder marks the core word of a two-unit instruction as the second word.
    memory.decoder[kRegion + 4] = {4, 0x80, 0};
    memory.decoder[kRegion + 8] = {4, 0x00, 0};
    memory.decoder[kRegion + 12] = {8, 0x80, 0};
    struct Case {
        std::uint64_t address;
        std::uint64_t previous;
    } cases[] = {
        {kRegion + 8, kRegion},
        {kRegion + 12, kRegion + 8},
        // Only a 4-byte decode counts.
        {kRegion + 16, kRegion + 12},
        // Nothing decodes there.
        {kRegion + 4, kRegion},
        {4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view.GetPreviousInstruction(At(c.address)).value, c.previous) << c.address;
    }
    memory.decoded.clear();
    memory.decoder[0] = {4, 0x80, 0};
    EXPECT_THROW(view.GetPreviousInstruction(At(4)), PreviousAddressWouldWrap);
    EXPECT_THROW(view.GetPreviousInstruction(At(2)), PreviousAddressWouldWrap);
    // Address 2 has nothing 4 bytes below it to decode.
    EXPECT_EQ(memory.decoded, std::vector<std::uint64_t>{0});

    memory.hasVantle = false;
    memory.decoded.clear();
    EXPECT_EQ(view.GetPreviousInstruction(At(4)).value, 0u);
    EXPECT_EQ(view.GetPreviousInstruction(At(kRegion + 8)).value, kRegion + 4);
    EXPECT_THROW(view.GetPreviousInstruction(At(2)), PreviousAddressWouldWrap);
    EXPECT_TRUE(memory.decoded.empty());
    // A 64-bit address steps back in 64 bits.
    EXPECT_EQ(
        view.GetPreviousInstruction(TargetAddress(0x100000000ull, TargetAddress::kind_64)).value,
        0xFFFFFFFCull);
}

TEST_F(VantleViewTest, InstructionWindow) {
    memory.WriteWords(0x100 - 16, {1, 2, 3, 4, 5, 6, 7, 8});
    KorvaVantleView view = View();
    InstructionWindow window;
    window.address = At(0x100);
    ASSERT_TRUE(view.ReadInstructionWindow(window));
    EXPECT_EQ(window.address.value, 0xF0u);
    EXPECT_EQ(window.length, 32u);
    EXPECT_EQ(window.offset, 16u);
    ASSERT_EQ(window.buffer.size(), 36u);
    EXPECT_EQ(Words(window.buffer), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 0}));

    // Below 16, and where the window would pass the top of the addresses, the thread reads as it
    // does elsewhere.
    for (std::uint64_t address : {0x8ull, 0xFull, 0xFFFFFFECull, 0xFFFFFFFCull}) {
        InstructionWindow other;
        other.address = At(address);
        other.buffer = {9};
        EXPECT_FALSE(view.ReadInstructionWindow(other)) << std::hex << address;
        EXPECT_EQ(other.address.value, address);
        EXPECT_EQ(other.offset, 0u);
    }
    InstructionWindow top;
    top.address = At(0xFFFFFFEB);
    EXPECT_TRUE(view.ReadInstructionWindow(top));

    // A failed read empties the buffer and leaves the request as it was.
    memory.unreadable = {0x10F};
    InstructionWindow failed;
    failed.address = At(0x100);
    EXPECT_FALSE(view.ReadInstructionWindow(failed));
    EXPECT_TRUE(failed.buffer.empty());
    EXPECT_EQ(failed.address.value, 0x100u);
    EXPECT_EQ(failed.length, 0u);
}

TEST_F(VantleViewTest, InstructionAtPC) {
    memory.WriteWords(kRegion, {0xFFFF1002, 0xFFFF85AB, 0xFFFFCDEF});
    memory.WriteWords(0x10000, {0x12345678});
    KorvaVantleView view = View();
    struct Case {
        std::uint64_t pc;
        std::uint32_t word;
    } cases[] = {
        {kRegion, kMoveWord},
        {kRegion + 4, kCallWord},
        // The second unit alone does not decode: the word is shown as read.
        {kRegion + 8, 0xFFFFCDEF},
        {0x10000, 0x12345678},
    };
    for (const Case& c : cases) {
        memory.pc = c.pc;
        std::uint32_t word = 0;
        EXPECT_TRUE(view.ReadInstructionAtPC(word)) << std::hex << c.pc;
        EXPECT_EQ(word, c.word) << std::hex << c.pc;
    }
    memory.pc = 0x10000;
    memory.unreadable = {0x10003};
    std::uint32_t word = 0;
    EXPECT_FALSE(view.ReadInstructionAtPC(word));
    memory.hasPc = false;
    EXPECT_FALSE(view.ReadInstructionAtPC(word));
}

TEST_F(VantleViewTest, HostCallTrap) {
    memory.WriteWords(kRegion, {0xFFFF3000, 0x30000000});
    memory.WriteWords(0x10000, {0x30000000, 0xFFFF3000});
    KorvaVantleView view = View();
    struct Case {
        std::uint64_t address;
        bool hasVantle;
        bool trap;
    } cases[] = {
        {kRegion, true, true},
        // The upper half of a Vantle word always reads 0xFFFF.
        {kRegion + 4, true, false},
        {0x10000, true, true},
        {0x10004, true, false},
        // Without Vantle the region is core code, whose trap is the core word.
        {kRegion, false, false},
        {0x10000, false, true},
    };
    for (const Case& c : cases) {
        memory.hasVantle = c.hasVantle;
        EXPECT_EQ(view.IsHostCallTrapAt(At(c.address)), c.trap) << std::hex << c.address;
    }
    memory.hasVantle = true;
    memory.unreadable = {0x10000};
    EXPECT_FALSE(view.IsHostCallTrapAt(At(0x10000)));
}

// The base comparison of the thread, as the download verify calls it.
MemoryAccessResults BaseComparison(const std::uint8_t* readBack, const std::uint8_t* expected,
                                   std::uint64_t length, const TargetAddress& address) {
    return CompareMemoryRuns(readBack, expected, length, address, 32);
}

TEST_F(VantleViewTest, DownloadVerifyTakesTheMaskedHalvesFromTheFile) {
    KorvaVantleView view = View();
    const std::uint32_t readAttributes[4] = {2, 0, 0, 0};
    // A file whose masked halves are 0: what it wrote reads back as 0xFFFF there.
    const std::vector<std::uint8_t> zeroHalves = Bytes({0x00001001, 0x00008412, 0x00003456});
    memory.Write(kRegion, zeroHalves);
    std::vector<std::uint8_t> readBack(12);
    ASSERT_TRUE(memory.ReadCode(At(kRegion), 12, readBack.data()));
    EXPECT_EQ(Words(readBack), (std::vector<std::uint32_t>{0xFFFF1001, 0xFFFF8412, 0xFFFF3456}));
    MemoryAccessResults results = view.CompareDownloadedData(
        readBack.data(), zeroHalves.data(), 12, At(kRegion), readAttributes, BaseComparison);
    EXPECT_EQ(results, MemoryAccessResults(At(kRegion), 12, 0));
    EXPECT_EQ(readBack, zeroHalves);

    // Data in the masked halves: each byte that is not 0 is a warning, touching ones joined.
    const std::vector<std::uint8_t> withData = Bytes({0x12001001, 0x00AB8412, 0x00003456});
    memory.Write(kRegion, withData);
    ASSERT_TRUE(memory.ReadCode(At(kRegion), 12, readBack.data()));
    results = view.CompareDownloadedData(readBack.data(), withData.data(), 12, At(kRegion),
                                         readAttributes, BaseComparison);
    MemoryAccessResults expected(At(kRegion), 12, 0);
    expected.AddResult(At(kRegion + 3), 1, 9,
                       "Detected loadable vantle code sections with data in parts of the values "
                       "that are masked out, data = 0x12");
    expected.AddResult(At(kRegion + 6), 1, 9,
                       "Detected loadable vantle code sections with data in parts of the values "
                       "that are masked out, data = 0xab");
    EXPECT_EQ(results, expected) << results.ToString();

    // A unit that differs is a verify failure still.
    std::vector<std::uint8_t> wrongUnit = withData;
    wrongUnit[4] = 0x13;
    ASSERT_TRUE(memory.ReadCode(At(kRegion), 12, readBack.data()));
    results = view.CompareDownloadedData(readBack.data(), wrongUnit.data(), 12, At(kRegion),
                                         readAttributes, BaseComparison);
    ASSERT_GE(results.size(), 3u);
    EXPECT_EQ(results[0], (MemoryAccessResult{At(kRegion), 4, 0, ""}));
    EXPECT_EQ(results[1].address.value, kRegion + 4);
    EXPECT_EQ(results[1].code, 8);
}

TEST_F(VantleViewTest, DownloadVerifyComparesPlainlyElsewhere) {
    KorvaVantleView view = View();
    const std::vector<std::uint8_t> file = Bytes({0x12001001});
    struct Case {
        const char* name;
        std::uint64_t address;
        std::uint32_t attributes[4];
        bool hasVantle;
        bool masked;
    } cases[] = {
        {"read-back attributes", kRegion, {2, 0, 0, 0}, true, true},
        {"attributes of a plain read", kRegion, {0, 1, 0, 0}, true, true},
        {"attributes of a write", kRegion, {0, 2, 0, 0}, true, false},
        {"other attributes", kRegion, {1, 1, 0, 0}, true, false},
        {"no Vantle", kRegion, {2, 0, 0, 0}, false, false},
        {"core code", 0x10000, {2, 0, 0, 0}, true, false},
    };
    for (const Case& c : cases) {
        memory.hasVantle = true;
        memory.Write(c.address, file);
        std::vector<std::uint8_t> readBack(4);
        ASSERT_TRUE(memory.ReadCode(At(c.address), 4, readBack.data()));
        memory.hasVantle = c.hasVantle;
        const std::vector<std::uint8_t> before = readBack;
        const MemoryAccessResults results = view.CompareDownloadedData(
            readBack.data(), file.data(), 4, At(c.address), c.attributes, BaseComparison);
        const MemoryAccessResults plain =
            BaseComparison(before.data(), file.data(), 4, At(c.address));
        if (c.masked) {
            EXPECT_EQ(results.size(), 2u) << c.name;
            EXPECT_EQ(results[0], (MemoryAccessResult{At(c.address), 4, 0, ""})) << c.name;
            EXPECT_EQ(results[1].code, 9) << c.name;
        } else {
            EXPECT_EQ(results, plain) << c.name;
            EXPECT_EQ(readBack, before) << c.name;
        }
    }
}

} // namespace
