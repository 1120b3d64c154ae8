// The type queries of the version 1 reader over hand-built entry stores and ".debug" bytes in
// both byte orders: type indexes of every kind of entry with the made levels of modifier
// strings and their cache, element counts and element types of subscript lists, and the bounds
// on what the file can make them do (reference cycles, blocks shorter than what they claim,
// counts that do not fit).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "symbols/dwarf/dwarf1/tests/dwarf1_query_store.h"
#include "symbols/elf_location.h"

namespace {

using dwarf1_testing::Dwarf1DebugBytes;
using dwarf1_testing::Dwarf1QueryStore;
using symbols::CDWARF1;
using symbols::CDWARFEntry;
namespace n = dwarf1_testing;

// Builds one small section together with the entry store that describes it, then compares the
// reader's type indexes, targets, qualifiers and element counts with answers spelled out as
// numbers. TypeStore does the building: Build writes the bytes and records where the entries
// start, and the constructor adds the entries at those offsets with their kinds and pending marks.
// A question is a type index that packs an entry number, a base-type code and an odd bit for one
// level down. The tests make a fresh TypeStore for each byte order they cover, because a reader
// keeps the types it has made from one question to the next.
constexpr std::uint64_t kNone = ~std::uint64_t(0);
// The fundamental type code as written into the section bytes. kIntCode below has the same value
// but goes into type indexes, so the two are not interchangeable.
constexpr std::uint16_t kInt = 0x7;

// Base-type codes of the handles.
enum Code {
    // Dwarf1QueryStore::Index puts a code in bits 1 to 7 of a type index, above the odd bit and
    // below the entry number. kPtrPtr is entry 4, so with kPtr its index is 4 * 256 + 24 * 2 =
    // 1072, and one level down is 1073.
    kVoid = 0,
    kIntCode = 7,
    kEnum = 22,
    kRef = 23,
    kPtr = 24,
    kArray = 26,
    kSUC = 27,
    kFunc = 28
};

// The entries of the store, by number.
enum Entry : std::uint32_t {
    // The values double as positions in the store and as subscripts of offsets and kinds, so a new
    // entry needs its enumerator, its row and its offset to agree. The unit comes first because
    // Add looks a parent up at once, and so it must already be there.
    kUnit,
    kVar,
    kStruct,
    kAlias,
    kPtrPtr,
    kVoidFunction,
    kEnumeration,
    kArrayTen,
    kArrayOne,
    kArrayExpr,
    kArrayShort,
    kArrayHuge,
    kArrayOfPointers,
    kCycleA,
    kCycleB,
    kPointerEntry,
    kIntFunction,
    kDanglingFunction,
    kSpecVar,
    kUserPointer,
    kShortModifier,
    kConstInt,
    kFunctionType,
    kMatrix,
    kQualifiedPointers,
    kEnumerator,
    // Not an entry: it sizes the tables, and the tests use it to form numbers past the store.
    kEntryCount
};

// Spells one dimension: format byte, 2-byte index type, 4-byte low bound, high bound, then the
// bytes of element. An empty element leaves the list open for a further dimension, as kMatrix
// needs. With format 1 the high argument is ignored.
std::vector<std::uint8_t> Subscripts(const Dwarf1DebugBytes& d, std::uint8_t format,
                                     std::uint32_t low, std::uint32_t high,
                                     const std::vector<std::uint8_t>& element) {
    std::vector<std::uint8_t> s{format};
    const auto append = [&s](const std::vector<std::uint8_t>& more) {
        s.insert(s.end(), more.begin(), more.end());
    };
    append(d.Bytes16(kInt));
    append(d.Bytes32(low));
    if (format == 1) {
        // The high bound is a location block: OP_CONST 9.
        append(d.Bytes16(5));
        // This byte and the 4-byte operand after it are the 5 bytes that the length just written
        // covers, so the three lines change together.
        s.push_back(4);
        append(d.Bytes32(9));
    } else {
        append(d.Bytes32(high));
    }
    append(element);
    return s;
}

// The element marker and an element attribute.
std::vector<std::uint8_t> Element(const Dwarf1DebugBytes& d, std::uint16_t name,
                                  const std::vector<std::uint8_t>& value) {
    // The marker stands where the format byte of a further dimension would, and says that the
    // element type follows. No length is added here, so a block value must bring its own.
    std::vector<std::uint8_t> s{8};
    const auto n16 = d.Bytes16(name);
    s.insert(s.end(), n16.begin(), n16.end());
    s.insert(s.end(), value.begin(), value.end());
    return s;
}

std::vector<std::uint8_t> Cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One store of every kind of type question, in one byte order.
struct TypeStore {
    explicit TypeStore(bool big) : store(Build(big), big) {
        // Row i describes entry i. A missing row would still compile and leave the last entry with
        // zero kinds.
        const std::pair<int, int> kinds[kEntryCount] = {
            {CDWARFEntry::ek_src_file, CDWARFEntry::tk_invalid},
            {CDWARFEntry::ek_var, CDWARFEntry::tk_int},
            {CDWARFEntry::ek_tag, CDWARFEntry::tk_sc},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_sc},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_ptr},
            {CDWARFEntry::ek_func, CDWARFEntry::tk_invalid},
            {CDWARFEntry::ek_tag, CDWARFEntry::tk_enum},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_array},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_array},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_array},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_array},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_array},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_array},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_invalid},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_invalid},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_ptr},
            {CDWARFEntry::ek_func, CDWARFEntry::tk_int},
            {CDWARFEntry::ek_func, CDWARFEntry::tk_invalid},
            {CDWARFEntry::ek_var, CDWARFEntry::tk_int},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_ptr},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_invalid},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_int},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_func},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_array},
            {CDWARFEntry::ek_typedef, CDWARFEntry::tk_ptr},
            {CDWARFEntry::ek_enum_memb, CDWARFEntry::tk_enum},
        };
        // Add numbers an entry by the current size of the store, so the entries have to be added
        // in the order of the enumerators.
        for (std::uint32_t i = 0; i < kEntryCount; ++i) {
            const std::uint32_t parent = i == kUnit         ? symbols::kNoEntry
                                         : i == kEnumerator ? std::uint32_t(kEnumeration)
                                                            : std::uint32_t(kUnit);
            CDWARFEntry& e = store.Add(offsets[i], kinds[i].first, kinds[i].second, parent);
            e.pending = CDWARFEntry::pk_type;
        }
        // These five entries have no type attribute in their bytes, so nothing is left pending for
        // them. That includes the function without a return type, whose odd index must answer
        // void.
        store.At(kUnit).pending = CDWARFEntry::pk_none;
        store.At(kStruct).pending = CDWARFEntry::pk_none;
        store.At(kEnumeration).pending = CDWARFEntry::pk_none;
        store.At(kVoidFunction).pending = CDWARFEntry::pk_none;
        store.At(kEnumerator).pending = CDWARFEntry::pk_none;
        // Arrays keep their type in a subscript list rather than in a type attribute, so they get
        // a pending kind of their own.
        for (const Entry a :
             {kArrayTen, kArrayOne, kArrayExpr, kArrayShort, kArrayHuge, kArrayOfPointers, kMatrix})
            store.At(a).pending = CDWARFEntry::pk_array;
        // Its bytes hold only a reference to kVar, which is why the expected answer carries the
        // number of kVar and not its own.
        store.At(kSpecVar).pending = CDWARFEntry::pk_spec;
        // Replaces the 0 that Build recorded, which is also the unit's offset. The enumerator has
        // no bytes, and its parent is what ties it to the enumeration expected as its type.
        store.At(kEnumerator).offset = symbols::kSyntheticOffsetBase;
    }

    // Each call of d.Entry closes the entry before it, so the attributes of an entry must be
    // written before the next call, and Finish closes the last one.
    std::vector<std::uint8_t> Build(bool big) {
        Dwarf1DebugBytes d(big);
        offsets.resize(kEntryCount);
        offsets[kUnit] = d.Entry(0x0011);
        offsets[kVar] = d.Entry(0x0007);
        d.Half(n::kFundType, kInt);
        offsets[kStruct] = d.Entry(0x0013);
        offsets[kAlias] = d.Entry(0x0016);
        // References are patched in below once the offsets are known.
        d.Word(n::kUserDefType, 0);
        offsets[kPtrPtr] = d.Entry(0x0016);
        // Modifier 1 is a pointer, so this spells int **. The first pointer is the typedef itself,
        // and the second is what lies one level down.
        d.Block(n::kModFundType, Cat({1, 1}, d.Bytes16(kInt)));
        offsets[kVoidFunction] = d.Entry(0x0006);
        offsets[kEnumeration] = d.Entry(0x0004);
        offsets[kArrayTen] = d.Entry(0x0001);
        d.Block(n::kSubscrData, Subscripts(d, 0, 0, 9, Element(d, n::kFundType, d.Bytes16(kInt))));
        offsets[kArrayOne] = d.Entry(0x0001);
        // Both bounds belong to the range: 5 - 5 + 1 = 1 element, where the plain difference would
        // give 0.
        d.Block(n::kSubscrData, Subscripts(d, 0, 5, 5, Element(d, n::kFundType, d.Bytes16(kInt))));
        offsets[kArrayExpr] = d.Entry(0x0001);
        // The last 0 is replaced by the block that yields 9. The range matches that of kArrayTen,
        // yet the expected count is -1, because the bound is not a plain number.
        d.Block(n::kSubscrData, Subscripts(d, 1, 0, 0, Element(d, n::kFundType, d.Bytes16(kInt))));
        offsets[kArrayShort] = d.Entry(0x0001);
        // A constant-bounds descriptor cut after its low bound.
        d.Block(n::kSubscrData, {0, 0, 7, 0, 0, 0, 0});
        offsets[kArrayHuge] = d.Entry(0x0001);
        // As signed values the bounds are -2147483648 and 2147483647, a range of 4294967296
        // elements. Arithmetic in 32 bits would wrap that to 0, while the test expects -1.
        d.Block(n::kSubscrData, Subscripts(d, 0, 0x80000000u, 0x7FFFFFFFu,
                                           Element(d, n::kFundType, d.Bytes16(kInt))));
        offsets[kArrayOfPointers] = d.Entry(0x0001);
        // The element value starts with its own block length, 3: one modifier byte and the 2-byte
        // type code.
        d.Block(n::kSubscrData, Subscripts(d, 0, 0, 3,
                                           Element(d, n::kModFundType,
                                                   Cat(d.Bytes16(3), Cat({1}, d.Bytes16(kInt))))));
        offsets[kCycleA] = d.Entry(0x0016);
        d.Word(n::kUserDefType, 0);
        offsets[kCycleB] = d.Entry(0x0016);
        d.Word(n::kUserDefType, 0);
        offsets[kPointerEntry] = d.Entry(0x000f);
        d.Word(n::kUserDefType, 0);
        offsets[kIntFunction] = d.Entry(0x0006);
        d.Half(n::kFundType, kInt);
        offsets[kDanglingFunction] = d.Entry(0x0006);
        // This reference is not patched later. It lies far beyond the section, so no entry can be
        // found for the return type.
        d.Word(n::kUserDefType, 0x7FFFFFF0u);
        offsets[kSpecVar] = d.Entry(0x0007);
        d.Word(n::kSpecification, 0);
        offsets[kUserPointer] = d.Entry(0x0016);
        d.Block(n::kModUDType, Cat({1}, d.Bytes32(0)));
        offsets[kShortModifier] = d.Entry(0x0016);
        // After the one modifier only 2 bytes remain where a reference takes 4. Reading all 4
        // would take 2 from the header of the next entry.
        d.Block(n::kModUDType, {1, 0, 0});
        offsets[kConstInt] = d.Entry(0x0016);
        d.Block(n::kModFundType, Cat({3}, d.Bytes16(kInt)));
        offsets[kFunctionType] = d.Entry(0x0015);
        d.Half(n::kFundType, kInt);
        offsets[kMatrix] = d.Entry(0x0001);
        // Two dimensions: a second descriptor follows the first.
        d.Block(n::kSubscrData,
                Cat(Subscripts(d, 0, 0, 1, {}),
                    Subscripts(d, 0, 0, 2, Element(d, n::kFundType, d.Bytes16(kInt)))));
        offsets[kQualifiedPointers] = d.Entry(0x0016);
        // const volatile int *volatile *const
        d.Block(n::kModFundType, Cat({3, 1, 4, 1, 3, 4}, d.Bytes16(kInt)));
        offsets[kEnumerator] = 0;
        std::vector<std::uint8_t> bytes = d.Finish();
        // The references: the alias names the structure, the cycle's two typedefs each other, the
        // pointer entry and the specification the structure and the variable, the modified user
        // type the structure.
        const auto patch = [&](Entry at, std::uint32_t header, Entry to) {
            // Overwrites a 4-byte zero with a 4-byte offset in the section's byte order, so no
            // length or offset recorded earlier changes.
            const auto word = dwarf_testing::SectionBytes{big, {}}.u32(offsets[to]).bytes;
            std::copy(word.begin(), word.end(), bytes.begin() + offsets[at] + header);
        };
        // An entry opens with 12 bytes: length 4, tag 2, sibling name 2, sibling value 4. The
        // 2-byte name of the next attribute follows, so its value starts at 14.
        patch(kAlias, 14, kStruct);
        patch(kCycleA, 14, kCycleB);
        patch(kCycleB, 14, kCycleA);
        patch(kPointerEntry, 14, kStruct);
        patch(kSpecVar, 14, kVar);
        // The block length and one modifier byte also come before this reference: 12 + 2 + 2 + 1 =
        // 17. A second modifier would move it to 18.
        patch(kUserPointer, 17, kStruct);
        return bytes;
    }

    // Must stay declared before store. Members are constructed in declaration order, and the
    // initializer of store calls Build, which already writes into this vector.
    std::vector<std::uint32_t> offsets;
    Dwarf1QueryStore store;
};

// The expected index of the made type number n, counted from 0 in the order in which the questions
// make them. Made types carry the odd bit.
std::uint64_t Derived(std::uint32_t n, int code) {
    return Dwarf1QueryStore::Index(CDWARF1::kFirstDerivedType + n, code, 1);
}

TEST(Dwarf1TypeQueriesTest, TypeIndexesOfEveryKindOfEntry) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        TypeStore t(big);
        CDWARF1& r = *t.store.reader;
        const auto I = [](std::uint32_t n, int code, int odd = 0) {
            return Dwarf1QueryStore::Index(n, code, odd);
        };
        struct Case {
            const char* what;
            // The whole index is compared. A type held in the asked entry keeps that entry's
            // number, as for an int return type, while one reached by reference takes the number
            // of its target, as the alias answers kStruct.
            std::uint64_t asked, answer;
        } const cases[] = {
            {"variable of a fundamental type", I(kVar, 30), I(kVar, kIntCode)},
            {"structure", I(kStruct, kSUC), I(kStruct, kSUC)},
            {"typedef of a structure", I(kAlias, 30), I(kStruct, kSUC)},
            {"pointer typedef itself", I(kPtrPtr, kPtr), I(kPtrPtr, kPtr)},
            {"function without a return type", I(kVoidFunction, kFunc), I(kVoidFunction, kFunc)},
            {"its return type, void", I(kVoidFunction, kFunc, 1), I(kVoidFunction, kVoid, 1)},
            {"enumerator", I(kEnumerator, 30), I(kEnumeration, kEnum)},
            {"array itself", I(kArrayTen, kArray), I(kArrayTen, kArray)},
            {"array's element", I(kArrayTen, kArray, 1), I(kArrayTen, kIntCode, 1)},

            {"pointer entry itself", I(kPointerEntry, kPtr), I(kPointerEntry, kPtr)},
            {"pointer entry's target", I(kPointerEntry, kPtr, 1), I(kStruct, kSUC)},
            {"function's int return type", I(kIntFunction, kFunc, 1), I(kIntFunction, kIntCode, 1)},
            {"function type's int return type", I(kFunctionType, kFunc, 1),
             I(kFunctionType, kIntCode, 1)},
            {"function type itself", I(kFunctionType, kFunc), I(kFunctionType, kFunc)},
            {"specification", I(kSpecVar, 30), I(kVar, kIntCode)},
            {"modified user type itself", I(kUserPointer, kPtr), I(kUserPointer, kPtr)},
            {"its target", I(kUserPointer, kPtr, 1), I(kStruct, kSUC)},
            {"const int", I(kConstInt, 30), I(kConstInt, kIntCode)},
            // What the file cannot make the queries do: follow a cycle, read a block's trailer
            // beyond it, or turn a missing return type into a type.
            {"typedef cycle", I(kCycleA, 30), kNone},
            {"dangling return type", I(kDanglingFunction, kFunc, 1), kNone},
            {"modifier string shorter than its reference", I(kShortModifier, 30), kNone},
            {"entry past the store", I(kEntryCount + 5, 30), kNone},
            {"made index not yet made", Derived(0, kPtr), kNone},
        };
        // The cases share one reader, so the question about the made index gets kNone only as long
        // as no case before it makes a type.
        for (const Case& c : cases)
            EXPECT_EQ(r.TypeIndexOf(c.asked), c.answer) << c.what;
        EXPECT_TRUE(r.TargetTypes().empty());
    }
}

TEST(Dwarf1TypeQueriesTest, ModifierLevelsAreMadeOnceAndChained) {
    TypeStore t(true);
    CDWARF1& r = *t.store.reader;
    const std::uint64_t target = Dwarf1QueryStore::Index(kPtrPtr, kPtr, 1);
    // Pointer to pointer to int: one level down is a made pointer whose target is a made int.
    const std::uint64_t first = r.TypeIndexOf(target);
    // The numbers 0 to 4 in this test follow the order of its questions, so a new question that
    // makes a type shifts the numbers after it.
    EXPECT_EQ(first, Derived(0, kPtr));
    EXPECT_EQ(r.TypeIndexOf(first), Derived(1, kIntCode));
    // The int ends the modifier string, so there is no level below it.
    EXPECT_EQ(r.TypeIndexOf(Derived(1, kIntCode)), kNone);
    EXPECT_EQ(r.TargetTypes().size(), 2u);
    // Asked again, the cache answers and nothing more is made.
    EXPECT_EQ(r.TypeIndexOf(target), first);
    EXPECT_EQ(r.TargetTypes().size(), 2u);
    // The element of an array of pointers to int: a made pointer and a made int.
    const std::uint64_t element =
        r.TypeIndexOf(Dwarf1QueryStore::Index(kArrayOfPointers, kArray, 1));
    EXPECT_EQ(element, Derived(2, kPtr));
    EXPECT_EQ(r.TypeIndexOf(element), Derived(3, kIntCode));
    // Through the handles: the pointer typedef points to a pointer that points to int.
    const auto pointer = t.store.TypeHandle(Dwarf1QueryStore::Index(kPtrPtr, kPtr));
    // This is the same level that target asked for, so it comes back as made type 0 and uses up no
    // number. The matrix row below can therefore still be number 4.
    const auto pointed = r.PointedToHandle(pointer);
    EXPECT_EQ(pointed.Index(), first);
    EXPECT_EQ(r.Type(pointed), CDWARF1::bt_ptr);
    EXPECT_EQ(r.Type(r.PointedToHandle(pointed)), CDWARF1::bt_int);
    EXPECT_FALSE(r.IsABadHandle(r.PointedToHandle(pointed)));
    // The element of a two-dimensional array is a made array of the second dimension, whose
    // element is int.
    const auto matrix = t.store.TypeHandle(Dwarf1QueryStore::Index(kMatrix, kArray));
    const auto row = r.ElementHandle(matrix);
    EXPECT_EQ(row.Index(), Derived(4, kArray));
    EXPECT_EQ(r.Type(row), CDWARF1::bt_array);
    // The bounds are 0 to 1 for the outer dimension and 0 to 2 for the inner one. Both lie in the
    // one list of kMatrix, so the row has to be counted from the second descriptor.
    EXPECT_EQ(r.ElementCount(matrix), 2);
    EXPECT_EQ(r.ElementCount(row), 3);
    const ObjFileExprPtr count = r.ElementCountExpression(row, 0);
    ASSERT_NE(count, nullptr);
    // A plain fundamental element is not a made type: it is answered at the array's own entry with
    // the odd bit set.
    EXPECT_EQ(r.ElementHandle(row).Index(), Dwarf1QueryStore::Index(kMatrix, kIntCode, 1));
    EXPECT_EQ(r.ElementHandle(matrix), row);
}

TEST(Dwarf1TypeQueriesTest, QualifiersOfModifierStringsStayAtTheirLevels) {
    // Modifier 3 is const and 4 is volatile. A qualifier belongs to the pointer after it, and a
    // trailing run to the base type, so 3 1 4 1 3 4 splits into 3 1, 4 1 and 3 4.
    constexpr int C = CDWARFEntry::q_const;
    constexpr int V = CDWARFEntry::q_volatile;
    struct Case {
        const char* what;
        std::uint64_t index;
        // The qualifiers and kinds of the type and of each target below it.
        std::vector<std::pair<int, CDWARF1::BasicType>> levels;
    } const cases[] = {
        {"const volatile int *volatile *const, the typedef's own",
         Dwarf1QueryStore::Index(kQualifiedPointers, kPtr),
         {{C, CDWARF1::bt_ptr}, {V, CDWARF1::bt_ptr}, {C | V, CDWARF1::bt_int}}},
        {"const volatile int *volatile *const, one level down",
         Dwarf1QueryStore::Index(kQualifiedPointers, kPtr, 1),
         {{V, CDWARF1::bt_ptr}, {C | V, CDWARF1::bt_int}}},
        {"const int, the typedef's own",
         Dwarf1QueryStore::Index(kConstInt, kIntCode),
         {{C, CDWARF1::bt_int}}},
        {"const int, one level down",
         Dwarf1QueryStore::Index(kConstInt, kIntCode, 1),
         {{C, CDWARF1::bt_int}}},
        {"int **, no qualifiers",
         Dwarf1QueryStore::Index(kPtrPtr, kPtr),
         {{0, CDWARF1::bt_ptr}, {0, CDWARF1::bt_ptr}, {0, CDWARF1::bt_int}}},
    };
    for (const bool big : {true, false}) {
        TypeStore t(big);
        CDWARF1& r = *t.store.reader;
        for (const Case& c : cases) {
            std::vector<std::pair<int, CDWARF1::BasicType>> levels;
            auto type = t.store.TypeHandle(r.TypeIndexOf(c.index));
            // The deepest case has three levels. The fourth round lets a surplus level show as a
            // mismatch, and the limit ends a chain that would otherwise go on.
            for (int i = 0; i < 4 && !r.IsABadHandle(type); ++i) {
                levels.emplace_back(r.Modifiers(type), r.Type(type));
                // The check comes after the level is stored, so the base type and its qualifiers
                // take part in the comparison.
                if (levels.back().second != CDWARF1::bt_ptr)
                    break;
                type = r.PointedToHandle(type);
            }
            EXPECT_EQ(levels, c.levels) << c.what << (big ? " big" : " little");
        }
    }
}

TEST(Dwarf1TypeQueriesTest, ElementCountsOfSubscriptLists) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        TypeStore t(big);
        CDWARF1& r = *t.store.reader;
        struct Case {
            const char* what;
            std::uint64_t index;
            // High - low + 1 where the list gives plain bounds, so 0 and 9 give 10, and -1 where
            // there is no usable count.
            int count;
        } const cases[] = {
            {"bounds 0 and 9", Dwarf1QueryStore::Index(kArrayTen, kArray), 10},
            {"bounds 5 and 5", Dwarf1QueryStore::Index(kArrayOne, kArray), 1},
            {"a bound that is an expression", Dwarf1QueryStore::Index(kArrayExpr, kArray), -1},
            {"descriptor cut short", Dwarf1QueryStore::Index(kArrayShort, kArray), -1},
            {"a count beyond an int", Dwarf1QueryStore::Index(kArrayHuge, kArray), -1},
            {"first dimension", Dwarf1QueryStore::Index(kMatrix, kArray), 2},
            {"the odd index", Dwarf1QueryStore::Index(kArrayTen, kArray, 1), -1},
            {"no subscripts", Dwarf1QueryStore::Index(kVar, kIntCode), -1},
            {"past the store", Dwarf1QueryStore::Index(kEntryCount, kArray), -1},
        };
        for (const Case& c : cases) {
            const auto handle = t.store.TypeHandle(c.index);
            EXPECT_EQ(r.ElementCount(handle), c.count) << c.what;
            const ObjFileExprPtr expression = r.ElementCountExpression(handle, 0);
            // The two queries must agree: there is no expression exactly when the count is
            // negative.
            EXPECT_EQ(expression == nullptr, c.count < 0) << c.what;
            // EXPECT_EQ records a failure and carries on, so a null expression has to be skipped
            // before the calls below use it.
            if (expression == nullptr)
                continue;
            CObjFileExpr::Operand operand;
            EXPECT_EQ(expression->Next(operand), CObjFileExpr::ok_literal32s) << c.what;
            // Only the counts 10, 1 and 2 get this far, so the cast never widens a negative
            // number.
            EXPECT_EQ(operand.Value(), std::uint64_t(c.count)) << c.what;
        }
        // The element type through the handle: int for the array of ten.
        const auto element =
            r.ElementHandle(t.store.TypeHandle(Dwarf1QueryStore::Index(kArrayTen, kArray)));
        EXPECT_EQ(element.Index(), Dwarf1QueryStore::Index(kArrayTen, kIntCode, 1));
        EXPECT_EQ(r.Type(element), CDWARF1::bt_int);
    }
}

} // namespace
