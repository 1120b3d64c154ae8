/*
 * Checks the classes of the board description tree: their default field values, the exact markup
 * they write, what a format reads from its register, what a clone copies, and which classes belong
 * to the register map. Make builds an object of one class, names it and lets a lambda fill its
 * fields; Written then puts it under a throwaway root element and returns the markup as a string.
 * Expected markup is mostly compared whole, so indentation, element order, digit count and
 * self-closing tags are part of what is checked. Each test builds its own objects and leaves
 * nothing behind for the next.
 */
#include "bsp/model/elements.h"

#include "bsp/model/schema_names.h"
#include "xml/document.h"
#include "xml/validator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The markup an object writes at indent 0 under a fresh root element.
std::string Written(const bsp::Object& object) {
    // Elements are created by number, so the document needs the registry that turns kDocType into
    // the ioconfig tag cut off below.
    const std::shared_ptr<xml::Document> document =
        xml::DocumentImpl::Create(bsp::CreateSchemaNameMap(), xml::Validator::Create());
    xml::Node& root = document->createElement(bsp::kDocType);
    document->appendChild(root);
    object.WriteXml(root, 0);
    const std::string text = root.toxml();
    // Drop the root's own tags and the line break before the object.
    const std::string open = "<ioconfig>\n";
    const std::string close = "</ioconfig>";
    // The cut goes by length, so it is right only while the root prints exactly these two tags; an
    // attribute on the root would shift it.
    return text.substr(open.size(), text.size() - open.size() - close.size());
}

// Returns the concrete class, so a test can still reach the fields afterwards, while the pointer
// also converts to ObjectPtr for the case tables. The fill function runs after the name is set and
// could therefore replace it.
template <class T>
boost::shared_ptr<T> Make(const std::string& name, const std::function<void(T&)>& fill) {
    boost::shared_ptr<T> object(new T);
    object->SetName(name);
    fill(*object);
    return object;
}

// The integer type of a mask or bound is checked along with its value, because the writer depends
// on it: the type sets the number of digits, and for the write-or mask it also decides whether a
// zero counts as the default.
TEST(BspElements, DefaultsOfTheFields) {
    const bsp::Reg reg;
    EXPECT_EQ(reg.address, "0x0");
    EXPECT_EQ(reg.width, bsp::kWidth32);
    EXPECT_EQ(reg.access, bsp::kReadWrite);
    EXPECT_EQ(reg.endian, bsp::kDefaultEndian);
    EXPECT_EQ(reg.radix, bsp::kHex);
    EXPECT_TRUE(reg.readMask.is_uint64());
    // All 64 bits are set, so the default covers a register of any width. The default 32-bit
    // register in the next test is written without a mask element even though its mask is wider
    // than the register.
    EXPECT_EQ(reg.readMask.to_uint64(), ~std::uint64_t{0});
    EXPECT_TRUE(reg.writeOrMask.is_int32());
    EXPECT_TRUE(reg.timings.IsDefault());
    const bsp::MemoryBlock block;
    EXPECT_TRUE(block.start.is_int32());
    // The two bounds differ in type, and the markup shows it: the signed start of a default block
    // is written as 0, the unsigned end as 0xffffffff.
    EXPECT_TRUE(block.end.is_uint32());
    EXPECT_EQ(block.end.to_uint32(), 0xFFFFFFFFu);
    EXPECT_EQ(bsp::MemoryType().kind, bsp::kDynamic);
    EXPECT_TRUE(bsp::Value().value.is_int32());
    EXPECT_EQ(bsp::Processor().endian, bsp::kDefaultEndian);
}

// A parameter at its default normally leaves no element, but some values are written regardless: a
// register's address, a memory block's start and end, a shared memory's start, a memory type's
// value and a link's source. A change to a default therefore changes the files written for objects
// that never set the field.
TEST(BspElements, ParametersAreWrittenOnlyWhereTheyDifferFromTheDefaults) {
    struct Case {
        const char* what;
        bsp::ObjectPtr object;
        std::string markup;
    };
    // Hexadecimal values are padded to the width of their type, so the type chosen in a lambda
    // matters: an 8-bit 1 gives 0x01, a 16-bit 0xff gives 0x00ff, a 32-bit 0 gives 0x00000000 and
    // a 64-bit 0xf0 gives 0x00000000000000f0.
    const Case cases[] = {
        {"default register", Make<bsp::Reg>("r", [](bsp::Reg&) {}),
         "<r N=\"r\">\n  <s>0x0</s>\n</r>"},
        {"64-bit register, masks all ones",
         Make<bsp::Reg>("r", [](bsp::Reg& r) { r.width = bsp::kWidth64; }),
         "<r N=\"r\">\n  <s>0x0</s>\n  <sq/>\n</r>"},
        {"byte register, read mask 0xff",
         Make<bsp::Reg>("r",
                        [](bsp::Reg& r) {
                            r.width = bsp::kWidth8;
                            // In a byte-wide register 0xff is all ones, so it counts as the
                            // default and no rm element appears. The 0x7f below lacks the top bit
                            // and is written as wam.
                            r.readMask = integer_variant(std::uint8_t{0xff});
                            r.writeAndMask = integer_variant(std::uint8_t{0x7f});
                        }),
         "<r N=\"r\">\n  <s>0x0</s>\n  <sb/>\n  <wam>0x7f</wam>\n</r>"},
        {"register with every parameter",
         Make<bsp::Reg>("r",
                        [](bsp::Reg& r) {
                            r.memoryTypeName = "cp";
                            r.address = "0x30";
                            r.width = bsp::kWidth16;
                            r.access = bsp::kWriteOnce;
                            r.readMask = integer_variant(std::uint16_t{0x00ff});
                            // This zero is unsigned, so it does not count as the default and a wom
                            // element is expected.
                            r.writeOrMask = integer_variant(std::uint32_t{0});
                            r.endian = bsp::kBigEndian;
                            r.radix = bsp::kBinary;
                            // Eight timings go in and ten come out: the third and the seventh
                            // value are each written twice, giving 1,2,3,3,4,5,6,7,7,8.
                            r.timings = bsp::ParseTimings("1,2,3,4,5,6,7,8");
                            r.description = "A register";
                        }),
         "<r N=\"r\">\n  <mtn>cp</mtn>\n  <s>0x30</s>\n  <sw/>\n  <woc/>\n"
         "  <rm>0x00ff</rm>\n  <wom>0x00000000</wom>\n  <eb/>\n  <B/>\n"
         "  <timings>1,2,3,3,4,5,6,7,7,8</timings>\n  <d>A register</d>\n</r>"},
        {"left shift", Make<bsp::Format>("f", [](bsp::Format& f) { f.shift = 3; }),
         "<f N=\"f\">\n  <ls>3</ls>\n</f>"},
        {"right shift",
         Make<bsp::Format>("f",
                           [](bsp::Format& f) {
                               // The sign gives the direction: -4 is written as rs 4, where the 3
                               // of the case before gives ls 3. The lowest 32-bit value, tested
                               // next, must come out as 2147483648, which a signed 32-bit integer
                               // cannot hold, so negating the shift in its own type would
                               // overflow. The elements follow the writer's order (dv, fm, rs, D),
                               // not the order of these assignments.
                               f.shift = -4;
                               f.radix = bsp::kDecimal;
                               f.defaultValue = "1";
                               f.mask = integer_variant(std::uint64_t{0xf0});
                           }),
         "<f N=\"f\">\n  <dv>1</dv>\n  <fm>0x00000000000000f0</fm>\n  <rs>4</rs>\n <D/>\n</f>"},
        {"most negative right shift",
         Make<bsp::Format>("f", [](bsp::Format& f) { f.shift = -2147483647 - 1; }),
         "<f N=\"f\">\n  <rs>2147483648</rs>\n</f>"},
        {"value",
         Make<bsp::Value>("v", [](bsp::Value& v) { v.value = integer_variant(std::uint8_t{1}); }),
         "<v N=\"v\">\n  <x>0x01</x>\n</v>"},
        {"memory block",
         Make<bsp::MemoryBlock>("ram",
                                [](bsp::MemoryBlock& b) {
                                    // The value would fit in 32 bits, but the 64-bit type is kept
                                    // and gives sixteen digits, 0x0000000080000000.
                                    b.start = integer_variant(std::uint64_t{0x80000000});
                                    b.end = integer_variant(std::uint64_t{0x80ffffff});
                                    b.access = bsp::kReadOnly;
                                    // A set flag becomes an empty cacheable element; the default
                                    // block further down has none.
                                    b.cacheable = 1;
                                }),
         "<mb N=\"ram\">\n  <s>0x0000000080000000</s>\n  <en>0x0000000080ffffff</en>\n"
         "  <ro/>\n  <cacheable/>\n</mb>"},
        {"default memory block", Make<bsp::MemoryBlock>("b", [](bsp::MemoryBlock&) {}),
         "<mb N=\"b\">\n  <s>0</s>\n  <en>0xffffffff</en>\n</mb>"},
        {"shared memory", Make<bsp::SharedMemory>("sh", [](bsp::SharedMemory&) {}),
         "<shared N=\"sh\">\n  <s>0</s>\n</shared>"},
        {"dynamic memory type",
         Make<bsp::MemoryType>("cp", [](bsp::MemoryType& t) { t.value = bsp::MemoryTypeValue(5); }),
         "<mt N=\"cp\">\n  <mtv>0x05</mtv>\n</mt>"},
        {"static memory type",
         Make<bsp::MemoryType>("ram", [](bsp::MemoryType& t) { t.kind = bsp::kStatic; }),
         "<mt N=\"ram\">\n  <mtv>0x00</mtv>\n  <static/>\n</mt>"},
        {"little-endian processor",
         Make<bsp::Processor>("/.*/i", [](bsp::Processor& p) { p.endian = bsp::kLittleEndian; }),
         "<p N=\"/.*/i\">\n <el/>\n</p>"},
        {"default processor", Make<bsp::Processor>("c", [](bsp::Processor&) {}), "<p N=\"c\"/>"},
        {"core id",
         Make<bsp::CoreID>("c",
                           [](bsp::CoreID& c) {
                               // Written with eight digits, as 0x00019300.
                               c.coreIdValue = 0x19300;
                               // The path is held as components and joined with slashes again when
                               // written. A relative path such as this one gets no leading slash,
                               // while the rooted link below keeps its own.
                               c.path = path_util::SplitPath("cores/m5150.xml");
                           }),
         "<CoreID N=\"c\">\n  <CoreIDValue>0x00019300</CoreIDValue>\n "
         "<src>cores/m5150.xml</src>\n</CoreID>"},
        {"rooted link",
         Make<bsp::ProcessorLink>(
             "l",
             [](bsp::ProcessorLink& l) { l.path = path_util::SplitPath("/opt/packages/a.xml"); }),
         "<pl N=\"l\">\n <src>/opt/packages/a.xml</src>\n</pl>"},
        {"empty link", Make<bsp::SoCLink>("l", [](bsp::SoCLink&) {}),
         "<SoCLink N=\"l\">\n <src/>\n</SoCLink>"},
        {"configuration link",
         Make<bsp::XQConfiguration>(
             "x", [](bsp::XQConfiguration& x) { x.path = path_util::SplitPath("a/b.xml"); }),
         "<XQConfiguration N=\"x\">\n <src>a/b.xml</src>\n</XQConfiguration>"},
        {"setting", Make<bsp::Setting>("s", [](bsp::Setting& s) { s.value = "0x2"; }),
         "<setting N=\"s\">0x2</setting>"},
        {"empty setting", Make<bsp::Setting>("s", [](bsp::Setting&) {}), "<setting N=\"s\"/>"},
        {"named settings", Make<bsp::Settings>("jtag", [](bsp::Settings&) {}),
         "<settings N=\"jtag\"/>"},
        {"user", Make<bsp::User>("u", [](bsp::User& u) { u.description = "mine"; }),
         "<User N=\"u\">\n  <d>mine</d>\n</User>"},
    };
    for (const Case& c : cases) {
        // A mismatch does not stop the loop, so the label tells which cases failed.
        EXPECT_EQ(Written(*c.object), c.markup) << c.what;
    }
}

// The default check looks at type and value together. Code that copies or converts this mask has
// to keep its integer type, or a register that wrote no wom element before would start to write
// one.
TEST(BspElements, WriteOrMaskCountsOnlyASigned32BitZeroAsDefault) {
    struct Case {
        integer_variant mask;
        bool written;
    };
    const Case cases[] = {
        {integer_variant(std::int32_t{0}), false},
        {integer_variant(std::uint32_t{0}), true},
        {integer_variant(std::int64_t{0}), true},
        {integer_variant(std::int32_t{1}), true},
    };
    for (const Case& c : cases) {
        // A fresh register for each case leaves the mask as the one parameter that differs from
        // the defaults.
        bsp::Reg reg;
        reg.SetName("r");
        reg.writeOrMask = c.mask;
        EXPECT_EQ(Written(reg).find("<wom>") != std::string::npos, c.written) << c.mask;
    }
}

// The getters of a format whose names start with Register go through its parent. Under a register
// they return that register's fields; under a parent of another class they return fixed fallbacks.
TEST(BspElements, FieldsReadTheirRegisterOrFallBack) {
    const auto reg = Make<bsp::Reg>("r", [](bsp::Reg& r) {
        r.width = bsp::kWidth8;
        r.memoryTypeName = "cp";
        r.address = "0x30";
        r.readMask = integer_variant(std::uint8_t{0x0f});
        r.writeAndMask = integer_variant(std::uint8_t{0x0e});
        r.writeOrMask = integer_variant(std::uint8_t{0x01});
    });
    const auto field = Make<bsp::Format>(
        "f", [](bsp::Format& f) { f.mask = integer_variant(std::uint8_t{0xff}); });
    // This sets the field's parent, which the getters below follow and which the writer needs to
    // judge the field's mask against a width of 8 bits.
    reg->AddChild(field);
    EXPECT_EQ(field->RegisterWidth(), bsp::kWidth8);
    EXPECT_EQ(field->RegisterMemoryTypeName(), "cp");
    EXPECT_EQ(field->RegisterAddress(), "0x30");
    EXPECT_EQ(field->RegisterReadMask(), integer_variant(std::uint8_t{0x0f}));
    EXPECT_EQ(field->RegisterWriteAndMask(), integer_variant(std::uint8_t{0x0e}));
    EXPECT_EQ(field->RegisterWriteOrMask(), integer_variant(std::uint8_t{0x01}));
    // All ones within the byte-wide register: no mask element.
    EXPECT_EQ(Written(*field), "<f N=\"f\"/>");

    // A module can hold a format directly but has no width, address or masks to offer, so the
    // fallbacks apply.
    const auto module = Make<bsp::Module>("m", [](bsp::Module&) {});
    const auto loose = Make<bsp::Format>("g", [](bsp::Format&) {});
    module->AddChild(loose);
    EXPECT_EQ(loose->RegisterWidth(), bsp::kWidth32);
    EXPECT_EQ(loose->RegisterMemoryTypeName(), "");
    EXPECT_EQ(loose->RegisterAddress(), "0x0");
    // The fallback mask is 32 bits wide, in step with the fallback width, whereas a register's own
    // default mask has 64 bits.
    EXPECT_TRUE(loose->RegisterReadMask().is_uint32());
    EXPECT_EQ(loose->RegisterReadMask().to_uint32(), 0xFFFFFFFFu);
    EXPECT_TRUE(loose->RegisterWriteAndMask().is_uint32());
    // A signed 32-bit zero, the same type and value that count as the default in a register.
    EXPECT_TRUE(loose->RegisterWriteOrMask().is_int32());
    EXPECT_EQ(loose->RegisterWriteOrMask().to_int32(), 0);
}

TEST(BspElements, ClonesCopyTheFields) {
    const auto id = Make<bsp::CoreID>("c", [](bsp::CoreID& c) {
        c.coreIdValue = 7;
        c.path = path_util::SplitPath("x/y.xml");
    });
    // Clone returns a pointer to the base class, so the cast back also proves that the copy has
    // the class of its source.
    const auto copy = boost::dynamic_pointer_cast<bsp::CoreID>(id->Clone());
    // Ends the test on a failed cast, before the pointer is used.
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->coreIdValue, 7u);
    EXPECT_EQ(copy->path.components, id->path.components);
    EXPECT_EQ(copy->GetName(), "c");
    const auto type = Make<bsp::MemoryType>("t", [](bsp::MemoryType& t) {
        t.value = bsp::MemoryTypeValue(9);
        t.kind = bsp::kStatic;
        t.description = "d";
    });
    const auto typeCopy = boost::dynamic_pointer_cast<bsp::MemoryType>(type->Clone());
    EXPECT_EQ(typeCopy->value, 9u);
    EXPECT_EQ(typeCopy->kind, bsp::kStatic);
    EXPECT_EQ(typeCopy->description, "d");
}

// The I/O register table shows modules, registers, formats and values, and no other class.
TEST(BspElements, RegisterMapElementsAreModulesRegistersFormatsAndValues) {
    // The loop covers every class number, so a class added below kObjectTypeCount is tested as
    // well and is expected to stay out of the register map unless it is listed here.
    for (std::int32_t type = 0; type < bsp::kObjectTypeCount; ++type) {
        const bsp::ObjectPtr object = bsp::CreateObject(type);
        // CreateObject answers an unknown number with a Doc, so the class is confirmed before the
        // result is judged.
        ASSERT_EQ(object->GetType(), type);
        EXPECT_EQ(bsp::IsRegisterMapElement(*object),
                  type == bsp::kModuleType || type == bsp::kRegType || type == bsp::kFormatType ||
                      type == bsp::kValueType)
            << object->GetTypeName();
    }
}

} // namespace
