/*
 * Checks the built-in register descriptions, from recognising their names to loading their
 * documents. The last test goes the full way: an id gives a file name, the name gives the text,
 * LoadDocumentText gives a tree, and the tree's registers must then be found through RegMap and
 * the MIPS name table. Names follow one pattern, MIPS:Pendrel beside ?internal?_Pendrel.xml, and
 * some checks cut strings by its fixed lengths.
 */
#include "bsp/loader/builtin_register_files.h"

#include "bsp/loader/builtin_register_data.h"
#include "bsp/loader/document_loader.h"
#include "bsp/model/reg_map.h"
#include "bsp/tests/support/recording_progress.h"
#include "foundation/numbers/lzf_stream.h"
#include "foundation/tests/support/thrown_message.h"
#include "targets/register_name_tables.h"
#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/mips64r6_cp0.h"

#include <gtest/gtest.h>

#include <set>

namespace bsp {
namespace {

// The identification value of a core as the built-in table keys it: the PRId without revision.
std::uint32_t WithoutRevision(std::uint32_t prid) {
    // Clears the low eight bits, so 0x0001A901 becomes 0x0001A900. A lookup needs this first,
    // because LookupInternalCore compares the whole value.
    return prid & ~0xffu;
}

TEST(BuiltinRegisterFiles, RecognisesAndRefusesNames) {
    EXPECT_TRUE(IsInternalName("?internal?_Pendrel.xml"));
    EXPECT_TRUE(IsInternalName("/tmp/?internal?_X.xml"));
    EXPECT_FALSE(IsInternalName("internal_X.xml"));
    EXPECT_FALSE(IsInternalName("?internal?X.xml"));

    // These fail for different reasons: a well-formed name with no document, the same behind a
    // directory, a known name in the wrong case, and the empty name. The error quotes the name as
    // given.
    for (const std::string name :
         {"?internal?_X.xml", "/tmp/?internal?_X.xml", "?internal?_pendrel.xml", ""}) {
        std::string text = "kept";
        EXPECT_EQ(
            test_support::message_of<std::runtime_error>([&] { GetInternalFile(name, text); }),
            "Cannot find register xml for filename '" + name + "'");
    }
}

TEST(BuiltinRegisterFiles, CoversTheCoresOfTheSimulatedBoard) {
    std::set<std::uint32_t> prids = {xq_testing::mips64::cp0_profile().prid};
    for (const xq_testing::cpu_profile& profile : xq_testing::cpu_profiles()) {
        prids.insert(profile.prid);
    }
    for (std::uint32_t prid : prids) {
        SCOPED_TRACE(prid);
        const auto found = LookupInternalCore(WithoutRevision(prid));
        // Stops here when nothing is found, since substr(5) on an empty name would throw below.
        ASSERT_FALSE(found.second.empty());
        EXPECT_EQ(found.first.substr(0, 5), "MIPS:");
        // Rebuilds the file name from the core name behind the five characters of MIPS:, so the
        // two halves of an entry can't drift apart.
        EXPECT_EQ(found.second, "?internal?_" + found.first.substr(5) + ".xml");
        std::string text;
        GetInternalFile(found.second, text);
        EXPECT_FALSE(text.empty());
    }
    EXPECT_EQ(LookupInternalCore(0x0001A900u),
              std::make_pair(std::string("MIPS:Pendrel"), std::string("?internal?_Pendrel.xml")));
    // Nothing is masked: a revision or another company finds nothing.
    const std::pair<std::string, std::string> none;
    EXPECT_EQ(LookupInternalCore(0x0001A901u), none);
    EXPECT_EQ(LookupInternalCore(0x0003A900u), none);
    EXPECT_EQ(LookupInternalCore(0), none);
}

TEST(BuiltinRegisterFiles, EmbeddedDataMustExpandToItsRecordedLength) {
    const std::string text = "<ioconfig><p N='/.*/i'/></ioconfig>";
    std::vector<unsigned char> packed(zel::compressed_size(text.data(), text.size()));
    zel::compress_to_buffer(text.data(), text.size(), packed.data(), packed.size());
    // The document points into packed, which therefore has to outlive it. The recorded length is
    // all that varies: the text has 35 characters, so the calls below pass 35, 36 and 34.
    const auto document = [&](std::size_t length) {
        return builtin::document{"?internal?_T.xml", packed.data(), packed.size(), length};
    };
    EXPECT_EQ(builtin::Expand(document(text.size())), text);
    EXPECT_EQ(test_support::message_of<std::runtime_error>(
                  [&] { builtin::Expand(document(text.size() + 1)); }),
              "Register xml '?internal?_T.xml' expands to " + std::to_string(text.size()) +
                  " bytes instead of " + std::to_string(text.size() + 1));
    // Data that expands past its recorded length is refused before anything is written beyond.
    EXPECT_NE(test_support::message_of<std::runtime_error>(
                  [&] { builtin::Expand(document(text.size() - 1)); }),
              "no error");
}

// Every register of a built-in description, by its register reference without the "$".
std::vector<std::pair<std::string, std::string>> ReferencesOf(const Object& object) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const ObjectPtr& child : object) {
        if (const Reg* reg = dynamic_cast<const Reg*>(child.get())) {
            // The address needs at least its leading character, as substr(1) throws on an empty
            // string.
            found.emplace_back(reg->address.substr(1), reg->GetName());
        }
        const auto below = ReferencesOf(*child);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

TEST(BuiltinRegisterFiles, EveryDocumentLoadsCleanlyAndEveryReferenceResolves) {
    std::set<std::string> files;
    // Steps of 0x100 keep the revision byte zero, which gives 256 ids.
    for (std::uint32_t id = 0x00010000; id <= 0x0001ff00; id += 0x100) {
        const auto found = LookupInternalCore(id);
        if (!found.second.empty()) {
            files.insert(found.second);
        }
    }
    // Without this, an empty set would skip the loop and the test would pass having checked
    // nothing.
    ASSERT_GE(files.size(), 3u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::string text;
        GetInternalFile(file, text);
        bsp_testing::recording_progress progress;
        const auto doc = LoadDocumentText(text, file, progress, default_document_kind);
        EXPECT_EQ(progress.texts(), std::vector<std::string>());
        ASSERT_EQ(doc->GetChildCount(), 1u);
        const Object& processor = *doc->front();
        EXPECT_EQ(processor.GetType(), kProcessorType);
        // The prefix ?internal?_ has 11 characters and .xml has 4, hence 15. For
        // ?internal?_Pendrel.xml the length is 22, and substr(11, 7) gives Pendrel.
        EXPECT_TRUE(processor.MatchesName(file.substr(11, file.size() - 15)));
        EXPECT_EQ(processor.GetChildCount(), 2u);
        EXPECT_NE(processor.FindChild("COP_REGISTERS"), processor.end());
        EXPECT_NE(processor.FindChild("GUEST_COP_REGISTERS"), processor.end());

        const RegMap map(*doc);
        const auto references = ReferencesOf(*doc);
        // The factor 2 stands for the two register groups found above, with one reference per
        // table entry in each.
        EXPECT_EQ(references.size(), 2 * std::size(targets::mips_cp0_register_names));
        for (const auto& reference : references) {
            const targets::register_name_entry* entry =
                targets::mips_register_names().find(reference.first);
            ASSERT_NE(entry, nullptr) << reference.first;
            // An index can carry several names, so the register's own name has to be among them
            // but needn't come first.
            const auto names = map.GetRegisterNames(entry->index);
            EXPECT_NE(std::find(names.begin(), names.end(), reference.second), names.end())
                << reference.first;
        }
    }
}

} // namespace
} // namespace bsp
