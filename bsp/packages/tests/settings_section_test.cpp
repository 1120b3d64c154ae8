/*
 * Checks the read-only section view of a package's settings and the lookup of single board
 * settings. Each test loads a small document from a scratch directory through a context, then
 * queries the section or the context's loaded files. The documents repeat some names with
 * different values in different places, so a lookup that picks the wrong element gives a visibly
 * wrong answer.
 */
#include "bsp/packages/settings_section.h"

#include "bsp/packages/tests/package_fixture.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/thrown_message.h"

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using bsp_test::package_fixture;
using test_support::recording_progress;

// Both top-level settings objects hold tap_type, 0x3 in a and 0x9 in b, which shows which of them
// was read. The nesting below inner gives a subsection that has a subsection of its own.
const char* const core_file = R"(
<Processor N="MIPS32">
  <settings N="a">
    <setting N="tap_type">0x3</setting>
    <setting N="ir_length">5</setting>
    <settings N="inner"><setting N="depth">2</setting><settings N="deeper"/></settings>
    <settings N="second"/>
  </settings>
  <settings N="b"><setting N="tap_type">0x9</setting></settings>
</Processor>)";

// The setting clock stands both on the board and in its settings object, name only on the board,
// other only in the settings object. The link also brings in core.xml as a further loaded file.
const char* const board_file = R"(
<Board N="brd">
  <setting N="clock">direct</setting>
  <setting N="name">lower</setting>
  <settings N="s"><setting N="other">1</setting><setting N="clock">from settings</setting></settings>
  <SoC N="soc"><CoreInfo N="c"><ProcessorLink N="l"><src>core.xml</src></ProcessorLink></CoreInfo></SoC>
</Board>)";

// The contexts made by the tests are given fs_, a member here, so it is still alive when a test's
// local contexts are destroyed.
class SettingsSection : public testing::Test {
protected:
    void SetUp() override {
        package_.write("d1/core.xml", core_file);
        package_.write("d1/board.xml", board_file);
        package_.write("d1/bare.xml", R"(<Processor N="MIPS32"/>)");
    }

    std::unique_ptr<bsp::ZizContext> loaded(const std::string& file) {
        auto context = std::make_unique<bsp::ZizContext>(fs_, "MIPS32", TargetCoreRecord{}, 0, file,
                                                         package_.directories());
        // Only a non-fatal check can stand in a function that returns a value, so a context that
        // failed to load is returned as well.
        EXPECT_TRUE(context->Load(progress_)) << context->lastError;
        return context;
    }

    package_fixture package_;
    bsp::CachedBspFileSystem fs_;
    recording_progress progress_;
};

// The section shows the processor's first settings object: its settings as keys, its settings
// objects as subsections.
TEST_F(SettingsSection, ReadsTheFirstSettingsOfTheProcessor) {
    const auto context = loaded("core.xml");
    zel::persistence::iosection section = bsp::GetSettingsSection(*context);
    // Only direct children appear, in document order: depth lies in inner and is not listed, nor
    // is anything from b.
    EXPECT_EQ(section.value_names(), (std::vector<std::string>{"tap_type", "ir_length"}));
    EXPECT_EQ(section.section_names(), (std::vector<std::string>{"inner", "second"}));
    EXPECT_EQ(section.find("tap_type"), boost::optional<std::string>("0x3"));
    EXPECT_EQ(section.find("absent"), boost::none);
    EXPECT_EQ(section.get_all("ir_length"), std::vector<std::string>{"5"});
    // The text 0x3 is read as hexadecimal and gives 3.
    EXPECT_EQ(section.find_uint32("tap_type"), boost::optional<std::uint32_t>(3));

    const zel::persistence::isection reader(section.impl());
    const zel::persistence::isection inner = reader / "inner";
    EXPECT_EQ(inner.find("depth"), boost::optional<std::string>("2"));
    EXPECT_EQ(inner.section_names(), std::vector<std::string>{"deeper"});
    EXPECT_EQ(test_support::message_of<zel::persistence::section_not_found>(
                  [&] { (void)(reader / "missing"); }),
              "Section 'missing' not found");
}

TEST_F(SettingsSection, RefusesEveryWrite) {
    const auto context = loaded("core.xml");
    zel::persistence::iosection section = bsp::GetSettingsSection(*context);
    // Covers existing and new keys as well as a subsection, since each kind of write has to be
    // refused before it looks at what it would change.
    const std::vector<std::function<void()>> writes = {
        [&] { section.set("tap_type", "0x4"); },    [&] { section.set("new", "1"); },
        [&] { section.set_uint32("tap_type", 4); }, [&] { section.add("tap_type", "0x5"); },
        [&] { section.erase("tap_type"); },         [&] { section.erase_section("inner"); },
    };
    for (const auto& write : writes) {
        EXPECT_EQ(test_support::message_of<zel::persistence::error>(write),
                  "Settings are read only");
    }
    // A refusal must also leave no partial change behind: the value and both counts are those of
    // the untouched document.
    EXPECT_EQ(section.find("tap_type"), boost::optional<std::string>("0x3"));
    EXPECT_EQ(section.value_names().size(), 2u);
    EXPECT_EQ(section.section_names().size(), 2u);
}

TEST_F(SettingsSection, WithoutSettingsNamesTheTargetsCoreType) {
    const auto context = loaded("bare.xml");
    EXPECT_EQ(test_support::message_of<zel::persistence::error>(
                  [&] { bsp::GetSettingsSection(*context); }),
              "Board Support Package for 'MIPS32' does not have a settings section");
    // This context is never loaded, so it has no processor at all, whereas the one above has a
    // processor without settings. Both give the same message, with the core type handed to the
    // constructor.
    bsp::ZizContext unloaded(fs_, "24Kf", TargetCoreRecord{}, 0, "", package_.directories());
    EXPECT_EQ(test_support::message_of<zel::persistence::error>(
                  [&] { bsp::GetSettingsSection(unloaded); }),
              "Board Support Package for '24Kf' does not have a settings section");
}

// The section keeps its document: a reload that replaces the document, or the end of the
// context, leaves the section reading the settings it was made from.
TEST_F(SettingsSection, OutlivesReloadsOfThePackage) {
    auto context = loaded("core.xml");
    zel::persistence::iosection section = bsp::GetSettingsSection(*context);
    const zel::persistence::isection inner = zel::persistence::isection(section.impl()) / "inner";
    // A changed file: the file system loads a new document in place of the cached one.
    package_.write("d1/core.xml", R"(<Processor N="MIPS32"><settings N="x"/></Processor>)");
    // The date far ahead makes the time stamp differ from the first one even if both writes fall
    // within one clock tick.
    ASSERT_TRUE(test_support::run_program(
                    {"/usr/bin/touch", "-d", "2040-01-01", package_.path("d1/core.xml")})
                    .succeeded());
    EXPECT_TRUE(context->Load(progress_));
    // A section made now shows the new settings object x, which is empty, while the older section
    // must still find its two values.
    EXPECT_EQ(bsp::GetSettingsSection(*context).value_names().size(), 0u);
    context.reset();
    // One more load through the file system after the context is gone, so that the section cannot
    // be leaning on whatever was loaded last.
    fs_.Load(package_.path("d1/bare.xml"), progress_);
    EXPECT_EQ(section.find("tap_type"), boost::optional<std::string>("0x3"));
    EXPECT_EQ(inner.find("depth"), boost::optional<std::string>("2"));
}

TEST_F(SettingsSection, FindsBoardSettingsByExactName) {
    const auto context = loaded("board.xml");
    struct Case {
        const char* name;
        const char* value;
    };
    // For clock the settings object wins over the board's own value direct; name is missing there
    // and is taken from the board itself.
    for (const Case& c :
         {Case{"clock", "from settings"}, Case{"other", "1"}, Case{"name", "lower"}}) {
        EXPECT_EQ(bsp::GetBoardSetting(context->loadedFiles, c.name), c.value) << c.name;
    }
    // Letter case counts, and tap_type is not found although the linked core.xml has it: the
    // lookup stays with the board.
    for (const char* missing : {"Name", "CLOCK", "tap_type"}) {
        EXPECT_EQ(test_support::message_of<zel::persistence::error>(
                      [&] { bsp::GetBoardSetting(context->loadedFiles, missing); }),
                  std::string("Board Support Package for '") + missing +
                      "' does not have a settings section");
    }
    // Without a board in the first loaded file, or without loaded files.
    const auto core = loaded("core.xml");
    EXPECT_THROW(bsp::GetBoardSetting(core->loadedFiles, "tap_type"), zel::persistence::error);
    EXPECT_THROW(bsp::GetBoardSetting({}, "clock"), zel::persistence::error);
}

} // namespace
