// The declaration texts and the type dumps over types built from the input in a high-level
// table: the run-time type store's basic types, pointers and references, and the table's own
// qualified types, arrays, functions and tagged types, whose inner types the input may point
// back at one another. Every rendering must end, whatever loops the types form.
//
// Input: a flags byte (bit 0: the file is interactive; bit 1: the file has 64-bit addresses),
// then operations of one byte each with their operands; a type operand is a byte that picks one
// of the types made so far (255 and an empty list give a bad handle):
//   0 kind                basic type of the store        1 kind modifiers    qualified basic type
//   2 type space          store pointer                  3 type space        store reference
//   4 type modifiers sp   the table's pointer            5 type count        array
//   6 type n type*n       function                       7 kind size bits    tagged type
//   8 type type           the first's inner type becomes the second
//   9 type type           the second joins the first's parameters

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/symbol_table_maker.h"
#include "symbols/tests/support/declaration_table.h"

namespace {

using symbols_test::DeclarationTable;
using TypeH = handles::HiTypeHandle;
using T = CHiSymbolTableTypes;

TypeH Pick(fuzz::byte_reader& in, const std::vector<TypeH>& types) {
    const std::uint8_t b = in.byte();
    if (types.empty() || b == 255)
        return TypeH();
    return types[b % types.size()];
}

void Build(fuzz::byte_reader& in, DeclarationTable& t, std::vector<TypeH>& types) {
    while (!in.empty() && types.size() < 64) {
        TypeH made;
        switch (in.byte() % 10) {
        case 0:
            made = t.Basic(static_cast<T::BasicType>(in.byte() % 46));
            break;
        case 1: {
            const auto kind = static_cast<T::BasicType>(in.byte() % 50);
            made = t.Qualified(kind, in.byte() & 0x3f);
            break;
        }
        case 2: {
            const TypeH to = Pick(in, types);
            made = t.Pointer(to, in.byte() % 8);
            break;
        }
        case 3: {
            const TypeH to = Pick(in, types);
            made = t.Reference(to, in.byte() % 8);
            break;
        }
        case 4: {
            const TypeH to = Pick(in, types);
            const int modifiers = in.byte() & 0x3f;
            made = t.QualifiedPointer(to, modifiers, in.byte() % 8);
            break;
        }
        case 5: {
            const TypeH of = Pick(in, types);
            made = t.Array(of, in.byte());
            break;
        }
        case 6: {
            const TypeH returning = Pick(in, types);
            std::vector<TypeH> parameters(in.byte() % 5);
            for (TypeH& p : parameters)
                p = Pick(in, types);
            made = t.Function(returning, parameters);
            break;
        }
        case 7: {
            static const T::BasicType kinds[] = {T::bt_enum, T::bt_SUC, T::bt_ptrmemb};
            const T::BasicType kind = kinds[in.byte() % 3];
            const int size = in.byte();
            const std::uint8_t bits = in.byte();
            made = t.Tagged(kind, "t" + std::to_string(types.size()), size, (bits & 1) != 0);
            t.Record(made).has_members = (bits & 2) != 0;
            break;
        }
        case 8:
        case 9: {
            const bool inner = (in.byte() & 1) == 0;
            const TypeH first = Pick(in, types);
            const TypeH second = Pick(in, types);
            if (first.Owner() == DeclarationTable::kOwner && !t.IsABadHandle(first)) {
                if (inner)
                    t.Record(first).inner = second;
                else
                    t.Record(first).parameters.push_back(second);
            }
            continue;
        }
        }
        types.push_back(made);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader in(data, size);
    const std::uint8_t flags = in.byte();
    CObjFileManagerImpl manager{symbols::TableMaker()};
    const std::unique_ptr<CObjFileMux> mux(
        CObjFileMux::Create(&manager, 0, (flags & 2) != 0 ? 2 : 1));
    mux->SetInteractive((flags & 1) != 0);
    DeclarationTable t(mux.get());
    std::vector<TypeH> types;
    Build(in, t, types);
    fuzz::null_buffer sink;
    std::ostream out(&sink);
    static const char* const declarators[] = {nullptr, "x", " y", "", "*p"};
    for (std::size_t i = 0; i < types.size(); ++i) {
        const std::string text =
            t.TypeDeclaration(types[i], nullptr, declarators[i % 5], (i & 1) != 0);
        fuzz::check(!text.empty() || declarators[i % 5] != nullptr, "an empty declaration text");
        // The same question answers the same text.
        fuzz::check(text == t.TypeDeclaration(types[i], nullptr, declarators[i % 5], (i & 1) != 0),
                    "two declaration texts of one type differ: " + text);
        const handles::HiSymHandle symbol =
            t.Symbol(static_cast<T::SymbolKind>(i % 9), i % 3 == 0 ? nullptr : "s", types[i]);
        t.SymbolDeclaration(symbol, nullptr, (i & 2) != 0, (i & 4) != 0);
        t.PrintType(out, types[i], (i & 1) == 0, ~std::uint64_t(0));
        t.PrintSymbol(out, symbol, ~std::uint64_t(0), ~std::uint64_t(0));
    }
    return 0;
}
