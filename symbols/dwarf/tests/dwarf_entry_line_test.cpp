#include "symbols/dwarf/dwarf_entry_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace {

using symbols::CDWARFEntry;

// An entry as the store starts one, changed by the case.
CDWARFEntry EntryLineCase(const std::function<void(CDWARFEntry&)>& change) {
    CDWARFEntry e;
    e.offset = 0x10b;
    e.index = 0x2a;
    change(e);
    return e;
}

std::string LineOf(const CDWARFEntry& e, std::uint32_t flags) {
    std::ostringstream out;
    symbols::WriteEntryLine(e, out, flags);
    return out.str();
}

void SetValue(CDWARFEntry& e, int kind, std::uint64_t value, std::uint64_t value2 = 0) {
    e.value_kind = kind & 3;
    e.value = value;
    e.value2 = value2;
}

// A class's function type without a value of its own: a method declaration.
void MethodDeclaration(CDWARFEntry& e, std::uint64_t value) {
    e.class_member = 1;
    e.type_kind = CDWARFEntry::tk_func;
    e.symbol_kind = CDWARFEntry::ek_typedef;
    e.value = value;
}

TEST(EntryLine, EachPartAsItsFlagSelectsIt) {
    using namespace symbols;
    struct Case {
        const char* name;
        std::function<void(CDWARFEntry&)> change;
        std::uint32_t flags;
        const char* line;
    };
    const auto none = [](CDWARFEntry&) {};
    const Case cases[] = {
        // Without parts: the marker column, a blank, the target and a method's text.
        {"nothing", none, 0, "  "},
        {"a target", [](CDWARFEntry& e) { e.target = 0x12; }, 0, "  [00000012]"},
        {"a named typedef's marker",
         [](CDWARFEntry& e) {
             e.symbol_kind = CDWARFEntry::ek_typedef;
             e.name = "t";
         },
         0, "* "},
        {"a named block has no marker",
         [](CDWARFEntry& e) {
             e.symbol_kind = CDWARFEntry::ek_lexblk;
             e.name = "b";
         },
         elp_name, "   \"b\""},
        {"index and offset, complete", [](CDWARFEntry& e) { e.complete = 1; },
         elp_index | elp_offset, "[0000002a+0000010b]  "},
        {"index and offset, incomplete", none, elp_index | elp_offset, "[0000002a-0000010b]  "},
        {"the offset alone", none, elp_offset, "[0000010b]  "},
        {"no links to write", none, elp_parent | elp_sibling | elp_children, "  "},
        {"every link",
         [](CDWARFEntry& e) {
             e.parent = 3;
             e.next_sibling = 5;
             e.first_child = 7;
             e.last_child = 9;
         },
         elp_parent | elp_sibling | elp_children,
         "(p00000003, s00000005, c00000007, lc00000009)  "},
        {"children alone",
         [](CDWARFEntry& e) {
             e.parent = 3;
             e.first_child = 7;
             e.last_child = 9;
         },
         elp_children, "(c00000007, lc00000009)  "},
        {"one child",
         [](CDWARFEntry& e) {
             e.first_child = 7;
             e.last_child = 7;
         },
         elp_children, "(c00000007)  "},
        {"a made entry shows no children",
         [](CDWARFEntry& e) {
             e.offset = 0x80000001;
             e.parent = 3;
             e.first_child = 7;
             e.last_child = 9;
         },
         elp_parent | elp_children, "(p00000003)  "},
        {"an inlined function",
         [](CDWARFEntry& e) {
             e.symbol_kind = CDWARFEntry::ek_func;
             e.inlined = 1;
         },
         elp_symbol_kind, "   ifunc     "},
        {"a function", [](CDWARFEntry& e) { e.symbol_kind = CDWARFEntry::ek_func; },
         elp_symbol_kind, "   func      "},
        {"a class's variable",
         [](CDWARFEntry& e) {
             e.symbol_kind = CDWARFEntry::ek_var;
             e.class_member = 1;
         },
         elp_symbol_kind, "  *var       "},
        {"a class's member",
         [](CDWARFEntry& e) {
             e.symbol_kind = CDWARFEntry::ek_suc_memb;
             e.class_member = 1;
         },
         elp_symbol_kind, "   suc_memb  "},
        {"a namespace",
         [](CDWARFEntry& e) {
             e.symbol_kind = CDWARFEntry::ek_tag;
             e.namespace_kind = 2;
         },
         elp_symbol_kind, "   namespace "},
        {"a call-site parameter",
         [](CDWARFEntry& e) { e.symbol_kind = CDWARFEntry::ek_call_site_parm; }, elp_symbol_kind,
         "   call_site_parm "},
        {"a symbol kind past the names", [](CDWARFEntry& e) { e.symbol_kind = 200; },
         elp_symbol_kind, "   kind(200) "},
        {"qualifiers", [](CDWARFEntry& e) { e.qualifiers = 0x3f; }, elp_qualifiers, "  (cvSC)"},
        {"no qualifiers", none, elp_qualifiers, "  "},
        {"marked", [](CDWARFEntry& e) { e.mark = 1; }, elp_mark, "  +"},
        {"unmarked", none, elp_mark, "   "},
        {"a union", [](CDWARFEntry& e) { e.type_kind = CDWARFEntry::tk_union; }, elp_type_kind,
         "  union   "},
        {"a class with bases",
         [](CDWARFEntry& e) {
             e.type_kind = CDWARFEntry::tk_sc;
             e.has_bases = 1;
         },
         elp_type_kind, "  :sc      "},
        {"a type kind past the names", [](CDWARFEntry& e) { e.type_kind = 48; }, elp_type_kind,
         "  type(48)"},
        {"a block scope", [](CDWARFEntry& e) { e.scope_kind = 5; }, elp_scope_kind, "   block    "},
        {"a scope kind past the names", [](CDWARFEntry& e) { e.scope_kind = 9; }, elp_scope_kind,
         "   scope(9)"},
        {"a spec pending", [](CDWARFEntry& e) { e.pending = 5; }, elp_pending_kind, "   spec  "},
        {"a pending kind past the names", [](CDWARFEntry& e) { e.pending = 7; }, elp_pending_kind,
         "   "},
        {"a named tag's size",
         [](CDWARFEntry& e) {
             e.symbol_kind = CDWARFEntry::ek_tag;
             e.named_type = 1;
             SetValue(e, CDWARFEntry::vk_nv, 0xFFFFFFFBu);
         },
         elp_value, "   nv[-5]"},
        {"a declared tag's negative size",
         [](CDWARFEntry& e) {
             e.symbol_kind = CDWARFEntry::ek_tag;
             e.declaration = 1;
             e.named_type = 1;
             SetValue(e, CDWARFEntry::vk_nv, 0xFFFFFFFBu);
         },
         elp_value, "   nv[]"},
        {"an unnamed tag", [](CDWARFEntry& e) { e.symbol_kind = CDWARFEntry::ek_tag; }, elp_value,
         "   nv[-]"},
        {"a function's range",
         [](CDWARFEntry& e) {
             e.symbol_kind = CDWARFEntry::ek_func;
             SetValue(e, CDWARFEntry::vk_av, 0x1000, 0x1100);
         },
         elp_value, "   av[00001000, 00001100)"},
        {"a unit's wide range",
         [](CDWARFEntry& e) {
             e.symbol_kind = CDWARFEntry::ek_src_file;
             SetValue(e, CDWARFEntry::vk_cv, 0x1000, 0x1100);
         },
         elp_value | elp_wide_ranges, "   cv[0000000000001000, 0000000000001100)"},
        {"a variable's address",
         [](CDWARFEntry& e) {
             e.symbol_kind = CDWARFEntry::ek_var;
             SetValue(e, CDWARFEntry::vk_av, 0x2000);
         },
         elp_value, "   av 00002000"},
        {"a variable without a value", [](CDWARFEntry& e) { e.symbol_kind = CDWARFEntry::ek_var; },
         elp_value, "   nv"},
        {"a variable's address in a space, pointing to another",
         [](CDWARFEntry& e) {
             e.symbol_kind = CDWARFEntry::ek_var;
             SetValue(e, CDWARFEntry::vk_av, 0x2000);
             e.address_space = 4;
             e.pointer_space = 5;
         },
         elp_value | elp_pointer_space, "  av[DspD0RamA 00002000 DspD0RamB) DspD0RamB"},
        {"a range in the main memory",
         [](CDWARFEntry& e) {
             e.symbol_kind = CDWARFEntry::ek_lexblk;
             SetValue(e, CDWARFEntry::vk_av, 0x10, 0x20);
             e.address_space = 0;
         },
         elp_value, "  av[00000010, 00000020)"},
        {"a location in a space",
         [](CDWARFEntry& e) {
             SetValue(e, CDWARFEntry::vk_lv, 0x10);
             e.address_space = 4;
         },
         elp_value, "  lv"},
        {"a quoted name", [](CDWARFEntry& e) { e.name = "main"; }, elp_name, "   \"main\""},
        {"a method declaration's text number",
         [](CDWARFEntry& e) { MethodDeclaration(e, 0x500000007u); }, 0, "   \"(00000007)\""},
        {"a method declaration without text",
         [](CDWARFEntry& e) { MethodDeclaration(e, ~std::uint64_t(0)); }, 0, "  "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LineOf(EntryLineCase(c.change), c.flags), c.line) << c.name;
}

TEST(EntryLine, EveryPartInItsOrder) {
    CDWARFEntry e = EntryLineCase([](CDWARFEntry& x) {
        x.parent = 1;
        x.symbol_kind = CDWARFEntry::ek_var;
        x.type_kind = CDWARFEntry::tk_ptr;
        x.qualifiers = 1;
        x.scope_kind = 4;
        x.pending = 3;
        x.name = "p";
        x.target = 0x30;
        SetValue(x, CDWARFEntry::vk_av, 0x40);
    });
    EXPECT_EQ(LineOf(e, symbols::elp_all),
              "[0000002a-0000010b](p00000001)*  var       (c) ptr      func      av 00000040 type  "
              "[00000030] \"p\"");
}

// A method declaration's text is the linkage name the reader keeps under its entry number; its
// value is never read as a pointer.
TEST(EntryLine, MethodDeclarationsWriteTheirLinkageNames) {
    CDWARFEntry method = EntryLineCase([](CDWARFEntry& e) {
        MethodDeclaration(e, 0);
        e.name = "f";
    });
    symbols::EntryTextMap linkage;
    linkage[0x2b] = "_ZN1B1gEv";
    // Not this entry's name: the value's word is written as a number.
    EXPECT_EQ(LineOf(method, symbols::elp_name), "*  \"f\" \"(00000000)\"");
    std::ostringstream named;
    linkage[0x2a] = "_ZN1A1fEv";
    symbols::WriteEntryLine(method, named, symbols::elp_name, &linkage);
    EXPECT_EQ(named.str(), "*  \"f\" \"(_ZN1A1fEv)\"");
    // Another kind of entry with the same value writes no text, whatever the map holds.
    method.symbol_kind = CDWARFEntry::ek_var;
    std::ostringstream other;
    symbols::WriteEntryLine(method, other, symbols::elp_name, &linkage);
    EXPECT_EQ(other.str(), "*  \"f\"");
    std::ostringstream plain;
    symbols::WriteEntry(plain, method);
    EXPECT_EQ(plain.str(), "* ");
}

TEST(EntryLine, FieldsAndKindNames) {
    std::ostringstream out;
    EXPECT_FALSE(symbols::WriteHexField(out, 1, false, "x", false));
    EXPECT_TRUE(symbols::WriteHexField(out, 1, false, "x", true));
    EXPECT_TRUE(symbols::WriteHexField(out, 0x123456789u, true, "x", true));
    EXPECT_EQ(out.str(), ", x123456789");
    std::ostringstream kinds;
    symbols::WriteTypeKind(kinds, 17);
    symbols::WriteSymbolKind(kinds, 14);
    symbols::WritePendingKind(kinds, 0);
    symbols::WriteValueKind(kinds, 3);
    symbols::WritePendingKind(kinds, 6);
    EXPECT_EQ(kinds.str(), "cldoubleinvalid  ~anal lv");
}

} // namespace
