#include "korvasim/korva_codec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(KorvaCodec, KorvaTypesGetACodecOfTheirFormSet) {
    struct Case {
        std::uint32_t type;
        bool made;
    };
    const Case cases[] = {{0x1000, true},  {0x1222, true},  {0x1299, true},
                          {0x1300, true},  {0x13FF, true},  {0x0800, false},
                          {0x1800, false}, {0x2000, false}, {0, false}};
    for (const Case& c : cases) {
        const KorvaCoDecPtr codec = KorvaCoDec::Create(c.type);
        EXPECT_EQ(codec != nullptr, c.made) << std::hex << c.type;
        EXPECT_EQ(CreateKorvaCoDec(c.type) != nullptr, c.made) << std::hex << c.type;
        if (!codec) {
            continue;
        }
        // The form sets hold no forms yet: nothing encodes, every unit decodes as unresolved,
        // with the length its first unit tells.
        for (const int space : {KorvaCoDec::kSpaceNormal, KorvaCoDec::kSpaceTwoUnits}) {
            std::uint16_t units[2] = {0x1111, 0x2222};
            EXPECT_EQ(codec->Encode(0xA0FFFFFE, units, space), 0);
            EXPECT_EQ(units[0], 0x1111);
            EXPECT_EQ(units[1], 0x2222);
        }
        const struct {
            std::uint16_t units[2];
            int result;
        } decodes[] = {
            {{0x0000, 0x0000}, 2}, {{0x9FFF, 0x1234}, 2}, {{0xB000, 0}, 4}, {{0xC123, 0x4567}, 4}};
        for (const auto& d : decodes) {
            std::uint32_t word = 0;
            EXPECT_EQ(codec->Decode(d.units, 4, word), d.result) << std::hex << d.units[0];
            EXPECT_EQ(word, KorvaCoDec::kUnresolved);
        }
    }
}

TEST(KorvaCodec, EncoderIsSetUpWithTheModesRevision) {
    struct Case {
        std::uint32_t mode, version;
    };
    const Case cases[] = {
        {0x100, 0x01020000}, {0x101, 0x01020000}, {0x201, 0x02010000}, {0x207, 0x02010000}};
    for (const Case& c : cases) {
        const LibraryContextPtr context = CreateLibraryContext();
        korvadisasm::CoDec codec(context, c.mode);
        EXPECT_EQ(codec.context(), context);
        EXPECT_EQ(context->encoder.ulVersion1, c.version) << std::hex << c.mode;
        EXPECT_EQ(context->encoder.ulVersion2, c.version) << std::hex << c.mode;
        EXPECT_NE(context->encoder.pForms, nullptr);
    }
    // Without a context the codec makes its own.
    korvadisasm::CoDec own(nullptr, 0x200);
    ASSERT_NE(own.context(), nullptr);
    EXPECT_EQ(own.context()->encoder.ulVersion1, 0x02010000u);
}

TEST(KorvaCodec, CodecOnAContextWhoseTableAnotherReleasedAnswersNothing) {
    const LibraryContextPtr context = CreateLibraryContext();
    korvadisasm::CoDec kept(context, 0x201);
    { korvadisasm::CoDec other(context, 0x201); }
    EXPECT_EQ(context->encoder.pForms, nullptr);
    std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(kept.Encode(0x12345678, out, 12), 0);
    EXPECT_EQ(out[0], 0xEE);
    const std::uint8_t in[4] = {0x00, 0xB0, 0x00, 0x00};
    std::uint32_t word = 0;
    EXPECT_EQ(kept.Decode(in, 4, word), 4);
    EXPECT_EQ(word, 0xFFFFFFFFu);
}

TEST(KorvaCodec, LibraryContextStartsZeroFilled) {
    const LibraryContextPtr context = CreateLibraryContext();
    const auto* bytes = reinterpret_cast<const unsigned char*>(context.get());
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < sizeof(KORVAMARLSTONECONTEXT); ++i) {
        nonZero += bytes[i] != 0;
    }
    EXPECT_EQ(nonZero, 0u);
    // Destroying a null context does nothing.
    DestroyLibraryContext(nullptr);
}

} // namespace
