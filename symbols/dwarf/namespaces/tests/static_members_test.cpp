// The static member definitions over a hand-built store: what recording a definition of a class
// member declaration does for each kind of declaration and each value form of the definition,
// the first address recorded staying, and the proxy of a member defined twice; and the warning
// memory of a load, by operating mode and setting.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;
using symbols::kNoEntry;
using Members = std::map<std::uint32_t, std::uint64_t>;

enum : std::uint32_t { kUnit = 0, kClass, kDeclaration, kDefinition, kSecondDefinition };

struct MemberStore : dwarf_testing::ReaderFixture {
    const CObjFileMuxContext context{*mux, "MemberStore"};

    MemberStore() {
        Add(0x10, CDWARFEntry::ek_src_file, kNoEntry, "u.cpp");
        Add(0x20, CDWARFEntry::ek_tag, kUnit, "C").type_kind = CDWARFEntry::tk_sc;
        CDWARFEntry& decl = Add(0x30, CDWARFEntry::ek_var, kClass, "s");
        decl.class_member = true;
        decl.scope_kind = CDWARFEntry::sk_class;
        decl.value2 = 0x99;
        for (const std::uint32_t offset : {0x40u, 0x50u}) {
            CDWARFEntry& def = Add(offset, CDWARFEntry::ek_var, kUnit, "s");
            def.value_kind = CDWARFEntry::vk_av;
            def.value = offset * 0x100;
            def.scope_kind = CDWARFEntry::sk_global;
            reader->DIE().attributes[offset] = {
                {symbols::at_specification, 0x30, symbols::fc_reference}};
        }
        reader->InternLinkageName(At(kDefinition), "_ZN1C1sE");
    }
    const Members* Recorded() {
        const auto& classes = reader->ClassDefinitions();
        const auto named = classes.find(At(kClass).name);
        if (named == classes.end() || named->second.count(kClass) == 0)
            return nullptr;
        return &named->second.at(kClass);
    }
};

TEST(DWARFStaticMembers, RecordingADefinitionByDeclarationAndValueForm) {
    // Whether the declaration is a class member and its scope kind, the definition's value
    // form; whether the definition becomes a member and is recorded for the class.
    const struct {
        const char* what;
        bool member;
        int scope, form;
        bool flagged, recorded;
    } rows[] = {
        {"address", true, CDWARFEntry::sk_class, CDWARFEntry::vk_av, true, true},
        {"constant", true, CDWARFEntry::sk_class, CDWARFEntry::vk_cv, true, true},
        {"no value", true, CDWARFEntry::sk_class, CDWARFEntry::vk_nv, true, false},
        {"location", true, CDWARFEntry::sk_class, CDWARFEntry::vk_lv, true, false},
        {"not a member", false, CDWARFEntry::sk_class, CDWARFEntry::vk_av, false, false},
        {"not in a class", true, CDWARFEntry::sk_file, CDWARFEntry::vk_av, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MemberStore s;
        CDWARFEntry& decl = s.At(kDeclaration);
        CDWARFEntry& def = s.At(kDefinition);
        decl.class_member = row.member;
        decl.scope_kind = row.scope;
        def.value_kind = row.form;
        s.reader->RecordStaticMemberDefinition(def, decl);
        EXPECT_EQ(def.class_member, row.flagged);
        EXPECT_EQ(def.scope_kind, row.flagged ? CDWARFEntry::sk_class : CDWARFEntry::sk_global);
        const Members* recorded = s.Recorded();
        EXPECT_EQ(recorded != nullptr, row.recorded);
        if (recorded != nullptr)
            EXPECT_EQ(*recorded, (Members{{kDefinition, 0x4000}}));
        // The declaration names the definition's linkage name through the linkage-name table,
        // by its own entry number; no host pointer goes into a value.
        EXPECT_EQ(s.reader->LinkageNameOf(kDeclaration) != nullptr, row.recorded);
        EXPECT_EQ(decl.value2, row.recorded ? 0u : 0x99u);
        EXPECT_EQ(decl.value, 0u);
    }
}

TEST(DWARFStaticMembers, TheFirstAddressStaysAndEachDefinitionFindsItsProxy) {
    MemberStore s;
    CDWARF& r = *s.reader;
    CDWARFEntry& decl = s.At(kDeclaration);
    r.RecordStaticMemberDefinition(s.At(kDefinition), decl);
    r.RecordStaticMemberDefinition(s.At(kSecondDefinition), decl);
    r.AddClassMemberDefinition(s.At(kClass), s.At(kDefinition), 0x1234);
    EXPECT_EQ(*s.Recorded(), (Members{{kDefinition, 0x4000}, {kSecondDefinition, 0x5000}}));
    // The proxy links the first definition of the class's map; the second links itself.
    ASSERT_NE(r.StaticDefinitionsOf(decl), nullptr);
    EXPECT_EQ(*r.StaticDefinitionsOf(decl), std::set<std::uint32_t>{kDefinition});
    EXPECT_TRUE(decl.statics_resolved);
    EXPECT_EQ(r.ProxyOf(s.At(kSecondDefinition)), &decl);
    EXPECT_EQ(*r.StaticDefinitionsOf(decl),
              (std::set<std::uint32_t>{kDefinition, kSecondDefinition}));
    EXPECT_EQ(r.ProxyOfMember(s.At(kDefinition)), &decl);
    // A definition not marked a member has no proxy through ProxyOfMember.
    s.At(kSecondDefinition).class_member = false;
    EXPECT_EQ(r.ProxyOfMember(s.At(kSecondDefinition)), nullptr);
}

TEST(DWARFWarningMemory, RemembersAWarnedUnitWhileTheFileSuppressesRepeats) {
    // Operating mode, suppression setting, in a load, whether a second warning is a repeat.
    const struct {
        int mode;
        bool suppress, load, repeated;
        const char* what;
    } rows[] = {
        {0, false, true, true, "operating mode 0"},
        {2, true, true, true, "suppressed in mode 2"},
        {2, false, true, false, "not suppressed in mode 2"},
        {0, false, false, false, "outside a load"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MemberStore s;
        CDWARF& r = *s.reader;
        s.file->SetOperatingMode(row.mode);
        if (row.suppress)
            s.file->SetSuppressAfterFirstWarning();
        if (row.load)
            r.ResetTempState();
        EXPECT_FALSE(r.AlreadyWarned(47603, kUnit));
        EXPECT_EQ(r.AlreadyWarned(47603, kUnit), row.repeated);
        // Another message, another unit: each pair on its own.
        EXPECT_FALSE(r.AlreadyWarned(47604, kUnit));
        EXPECT_FALSE(r.AlreadyWarned(47603, kClass));
        if (row.load) {
            const auto& memory = r.TempState()->reported_units;
            EXPECT_EQ(memory.empty(), !row.repeated);
            // The memory goes with the load.
            r.ReleaseTempState();
            EXPECT_FALSE(r.AlreadyWarned(47603, kUnit));
        }
    }
}

} // namespace
