#include "objfile/handles.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace {

TEST(NextOwnerId, SkipsTheReservedNumbers) {
    struct Case {
        std::uint32_t last, next;
    };
    const Case cases[] = {
        {0, 1},           {1, 2},           {2, 3},           {0xFFFFFFFBu, 0xFFFFFFFCu},
        {0xFFFFFFFCu, 2}, {0xFFFFFFFDu, 2}, {0xFFFFFFFEu, 2}, {0xFFFFFFFFu, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handles::NextOwnerId(c.last), c.next) << std::hex << c.last;
}

TEST(Handles, EqualByOwnerAndIndexAndPrintBoth) {
    const handles::SectionHandle a(3, 7), b(3, 7), c(4, 7), d(3, 8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    const handles::SectionHandle copy = a.Copy();
    EXPECT_EQ(copy, a);
    EXPECT_EQ(handles::NullSectionHandle().Owner(), 0u);
    EXPECT_EQ(handles::NullSectionHandle().Index(), ~std::uint64_t(0));
    EXPECT_EQ(handles::SectionHandle(), handles::NullSectionHandle());
    EXPECT_EQ(handles::AnyOverlayHandle().Owner(), 0xFFFFFFFFu);
    EXPECT_EQ(handles::AnyOverlayHandle().Index(), 0x80000000u);
    EXPECT_EQ(handles::AnyOverlayAreaHandle(),
              handles::OverlayAreaHandle(0xFFFFFFFFu, 0x80000000u));
    EXPECT_NE(handles::AnyOverlayHandle(), handles::NullOverlayHandle());
    std::ostringstream out;
    out << handles::SectionHandle(0x12, 0xabc);
    EXPECT_EQ(out.str(), "000000120000000000000abc");
}

TEST(Handles, OrderByOwnerThenIndex) {
    // Ascending: the owner decides before the index, so the null handle (owner 0) comes first
    // and the handles no file made (owner all ones) last.
    const handles::OverlayHandle ordered[] = {
        handles::NullOverlayHandle(), {1, 9}, {2, 0}, {2, 5}, {3, 1}, handles::AnyOverlayHandle(),
    };
    const std::size_t count = sizeof(ordered) / sizeof(ordered[0]);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_FALSE(ordered[i] < ordered[i].Copy()) << i;
        for (std::size_t j = i + 1; j < count; ++j) {
            EXPECT_TRUE(ordered[i] < ordered[j]) << i << " " << j;
            EXPECT_FALSE(ordered[j] < ordered[i]) << i << " " << j;
        }
    }
    // A map keyed by handles finds an entry by a copy that shares no object with its key.
    std::map<std::pair<handles::OverlayAreaHandle, handles::OverlayHandle>, int> slots;
    slots[{handles::OverlayAreaHandle(2, 1), handles::OverlayHandle(2, 4)}] = 7;
    slots[{handles::OverlayAreaHandle(2, 1), handles::OverlayHandle(2, 3)}] = 6;
    EXPECT_EQ(slots.size(), 2u);
    EXPECT_EQ((slots.at({handles::OverlayAreaHandle(2, 1), handles::OverlayHandle(2, 4)})), 7);
    EXPECT_EQ(slots.begin()->second, 6);
}

struct ParsedText {
    std::uint32_t owner;
    std::uint64_t index;
};

constexpr std::uint64_t kNoIndex = ~std::uint64_t(0);

TEST(HandleText, ReadsTheEightSixteenAndTwentyFourDigitForms) {
    struct Case {
        const char* text;
        ParsedText parsed;
        // What operator>> makes of it, and what is left in the stream.
        ParsedText handle;
        const char* left;
    };
    const Case cases[] = {
        {"0000002a", {1, 42}, {1, 42}, ""},
        {"0000002A", {1, 42}, {1, 42}, ""},
        {"ffffffff", {1, 0xFFFFFFFFu}, {1, 0xFFFFFFFFu}, ""},
        {"000000030000002a", {3, 42}, {3, 42}, ""},
        {"FFFFFFFE0000002A", {0xFFFFFFFEu, 42}, {0xFFFFFFFEu, 42}, ""},
        {"000000000000002a", {0, kNoIndex}, {0, kNoIndex}, ""},
        {"000000120000000000000abc", {0x12, 0xabc}, {0x12, 0xabc}, ""},
        {"FFFFFFFFFFFFFFFFFFFFFF06",
         {0xFFFFFFFFu, kNoIndex - 249},
         {0xFFFFFFFFu, kNoIndex - 249},
         ""},
        // Owner 0 with an index: the text reads as written, the handle is the null one.
        {"0000000000000000000000ff", {0, 0xff}, {0, kNoIndex}, ""},
        {"00000012000000000000abcdefg", {0x12, 0xabcd}, {0x12, 0xabcd}, "efg"},
        // Bad texts: other lengths, a prefix, a character that is not a digit, white space.
        {"", {0, kNoIndex}, {0, kNoIndex}, ""},
        {"0000002", {0, kNoIndex}, {0, kNoIndex}, ""},
        {"0x0000002a", {0, kNoIndex}, {0, kNoIndex}, ""},
        {"0000002g", {0, kNoIndex}, {0, kNoIndex}, ""},
        {" 0000002a", {0, kNoIndex}, {0, kNoIndex}, ""},
        {"0000002a ", {0, kNoIndex}, {0, kNoIndex}, ""},
        {"00000003-000002a", {0, kNoIndex}, {0, kNoIndex}, ""},
        {"0000001200000000000000ab ", {0x12, 0xab}, {0x12, 0xab}, " "},
    };
    for (const Case& c : cases) {
        std::istringstream parse_in(c.text);
        const std::pair<std::uint32_t, std::uint64_t> parsed = handles::ParseHandleText(parse_in);
        EXPECT_EQ(parsed.first, c.parsed.owner) << c.text;
        EXPECT_EQ(parsed.second, c.parsed.index) << c.text;

        std::istringstream in(c.text);
        handles::HiSymHandle symbol(7, 7);
        in >> symbol;
        EXPECT_EQ(symbol, handles::HiSymHandle(c.handle.owner, c.handle.index)) << c.text;
        in.clear();
        const std::string left((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(left, c.left) << c.text;
    }
}

template <class H>
void ExpectReadsBack(const H& h, const char* name) {
    std::ostringstream out;
    out << h;
    ASSERT_EQ(out.str().size(), 24u) << name;
    std::istringstream in(out.str());
    H read(9, 9);
    in >> read;
    EXPECT_EQ(read, h) << name << " " << out.str();
}

TEST(HandleText, EverySharedHandleReadsBack) {
    std::ostringstream null_text, all_scopes_text;
    null_text << handles::NullHiSymHandle();
    all_scopes_text << handles::AllScopesHandle();
    EXPECT_EQ(null_text.str(), "00000000ffffffffffffffff");
    EXPECT_EQ(all_scopes_text.str(), std::string(22, 'f') + "06");
    ExpectReadsBack(handles::NullHiSymHandle(), "null symbol");
    ExpectReadsBack(handles::NullHiTypeHandle(), "null type");
    ExpectReadsBack(handles::NullFileHandle(), "null file");
    ExpectReadsBack(handles::OverlayedFileHandle(), "overlaid file");
    ExpectReadsBack(handles::NoMatchFileHandle(), "no match file");
    ExpectReadsBack(handles::FileHandleLimit(), "file limit");
    ExpectReadsBack(handles::HiSymHandle(2, 0x1234567890abcdefu), "symbol");
    ExpectReadsBack(handles::MakeIOHandle<handles::HiTypeHandle>(5), "I/O type");
    // A default handle is equal to the shared null one of its kind, neither ordered first.
    EXPECT_EQ(handles::HiCallSiteHandle(), handles::NullHiCallSiteHandle());
    EXPECT_FALSE(handles::HiCallSiteParmHandle() < handles::NullHiCallSiteParmHandle());
    EXPECT_FALSE(handles::NullHiCallSiteParmHandle() < handles::HiCallSiteParmHandle());
}

TEST(IOHandles, OneIndexServesEveryKindOfTheIOTable) {
    const handles::HiSymHandle symbol = handles::MakeIOHandle<handles::HiSymHandle>(0x2a);
    EXPECT_EQ(symbol.Owner(), 0xFFFFFFFEu);
    EXPECT_EQ(symbol.Index(), 0x2au);
    EXPECT_TRUE(handles::IsIOHandle(symbol));
    EXPECT_EQ(handles::IOIndex(symbol), 0x2au);
    EXPECT_EQ(handles::IOIndex(handles::MakeIOHandle<handles::HiScopeHandle>(0xFFFFFFFFu)),
              0xFFFFFFFFu);
    // Each conversion the I/O table makes keeps the index; another owner's handle becomes the
    // target kind's null handle.
    const handles::HiTypeHandle type = handles::MakeIOHandle<handles::HiTypeHandle>(9);
    const handles::HiScopeHandle scope = handles::MakeIOHandle<handles::HiScopeHandle>(9);
    const handles::HiSymListHandle list = handles::MakeIOHandle<handles::HiSymListHandle>(9);
    const handles::HiSymHandle symbol9 = handles::MakeIOHandle<handles::HiSymHandle>(9);
    EXPECT_EQ(handles::ConvertIOHandle<handles::HiSymHandle>(scope), symbol9);
    EXPECT_EQ(handles::ConvertIOHandle<handles::HiSymHandle>(type), symbol9);
    EXPECT_EQ(handles::ConvertIOHandle<handles::HiSymHandle>(list), symbol9);
    EXPECT_EQ(handles::ConvertIOHandle<handles::HiScopeHandle>(type), scope);
    EXPECT_EQ(handles::ConvertIOHandle<handles::HiTypeHandle>(symbol9), type);
    const struct {
        const char* name;
        std::uint32_t owner;
    } others[] = {{"file 5", 5}, {"null", 0}, {"special", 0xFFFFFFFFu}, {"first file", 1}};
    for (const auto& o : others) {
        const handles::HiSymHandle other(o.owner, 9);
        EXPECT_FALSE(handles::IsIOHandle(other)) << o.name;
        EXPECT_EQ(handles::IOIndex(other), 0u) << o.name;
        EXPECT_EQ(handles::ConvertIOHandle<handles::HiTypeHandle>(other),
                  handles::NullHiTypeHandle())
            << o.name;
        EXPECT_EQ(handles::ConvertIOHandle<handles::HiScopeHandle>(other),
                  handles::NullHiScopeHandle())
            << o.name;
    }
}

TEST(OverlayIds, AnIdMakesTheFirstFilesHandleOrAnyOverlay) {
    EXPECT_EQ(handles::MakeOverlayAreaHandle(0x80000000u), handles::AnyOverlayAreaHandle());
    EXPECT_EQ(handles::MakeOverlayHandle(0x80000000u), handles::AnyOverlayHandle());
    EXPECT_EQ(handles::MakeOverlayAreaHandle(7), handles::OverlayAreaHandle(1, 7));
    EXPECT_EQ(handles::MakeOverlayHandle(0xFFFFFFFFu), handles::OverlayHandle(1, 0xFFFFFFFFu));
    EXPECT_EQ(handles::HandleId(handles::MakeOverlayHandle(12)), 12u);
    EXPECT_EQ(handles::HandleId(handles::AnyOverlayAreaHandle()), 0x80000000u);
    EXPECT_EQ(handles::HandleId(handles::OverlayHandle(3, 0x500000007u)), 7u);
}

} // namespace
