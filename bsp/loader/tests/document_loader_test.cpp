/*
 * Loads small XML texts and compares the resulting object trees and warnings with expected text.
 * The fixture writes a body into a scratch directory, loads it from there and collects the
 * warnings from a recording_progress; TreeText turns the tree into one line, so a whole tree is
 * checked with a single string comparison. One large table covers elements and values, and further
 * tests cover document names, failed loads, a write and reload round trip, and the setting
 * helpers. Expected positions are columns of a one-line file, so editing a body shifts the numbers
 * in its warnings.
 */
#include "bsp/loader/document_loader.h"

#include "bsp/loader/value_readers.h"

#include "bsp/model/errors.h"
#include "bsp/model/schema_names.h"
#include "bsp/tests/support/recording_progress.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "library/path_value.h"
#include "xml/document.h"
#include "xml/validator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace bsp {
namespace {

using bsp_testing::recording_progress;

// A compact text of a tree: each object as type:name, the fields that differ from a new object
// of its class in braces, its children in brackets.
class TreeText {
public:
    // Gives the text for one object and everything below it, for example
    // r:R{width=0}[f:F{fm=0xff}].
    static std::string Of(const Object& object) {
        std::ostringstream out;
        Write(out, object);
        return out.str();
    }

private:
    template <class T>
    static void Field(std::ostream& out, const char* key, const T& value, const T& fallback) {
        // A field equal to its fallback leaves no trace, so an expected text names just what the
        // document changed. It also means that a default can't be told from the same value given
        // explicitly: register D in the table below has a Hex flag, and its text shows no radix.
        if (!(value == fallback)) {
            out << ' ' << key << '=' << value;
        }
    }

    // Joins with a forward slash on any platform, so the expected texts need no variants.
    static std::string PathText(const path_util::Path& path) {
        return path_util::JoinPath(path, '/');
    }

    static void Fields(std::ostream& out, const Object& object) {
        // The description comes from a base class of several kinds of object, so it is tested
        // apart from the chain below and stands first in the text.
        if (const auto* d = dynamic_cast<const ObjectWithDescription*>(&object)) {
            Field(out, "d", d->description, std::string());
        }
        // The first cast that succeeds ends the chain. If one of these classes is ever derived
        // from another, the derived one has to be tested first, or its own fields would go missing
        // from the text.
        if (const auto* r = dynamic_cast<const Reg*>(&object)) {
            // The fallbacks come from a newly built object instead of constants, so the texts
            // follow the defaults of the class.
            const Reg fresh;
            Field(out, "s", r->address, fresh.address);
            Field(out, "mtn", r->memoryTypeName, fresh.memoryTypeName);
            // The enumerations are printed as plain numbers. In the cases below sb gives width 0,
            // sw 1 and sq 3; ro gives access 0, wo 1 and roc 3; B, O and D give radix 0, 1 and 2.
            Field(out, "width", int(r->width), int(fresh.width));
            Field(out, "access", int(r->access), int(fresh.access));
            Field(out, "endian", int(r->endian), int(fresh.endian));
            Field(out, "radix", int(r->radix), int(fresh.radix));
            Field(out, "rm", r->readMask.to_string(), fresh.readMask.to_string());
            Field(out, "wam", r->writeAndMask.to_string(), fresh.writeAndMask.to_string());
            Field(out, "wom", r->writeOrMask.to_string(), fresh.writeOrMask.to_string());
            Field(out, "timings", Memory::ToText(r->timings), Memory::ToText(fresh.timings));
        } else if (const auto* f = dynamic_cast<const Format*>(&object)) {
            const Format fresh;
            Field(out, "fm", f->mask.to_string(), fresh.mask.to_string());
            Field(out, "shift", f->shift, fresh.shift);
            Field(out, "dv", f->defaultValue, fresh.defaultValue);
            Field(out, "radix", int(f->radix), int(fresh.radix));
        } else if (const auto* v = dynamic_cast<const Value*>(&object)) {
            // Written without a comparison, so a value of zero stays visible as x=0x00000000. The
            // setting text and the link paths below are treated the same way, and an empty setting
            // shows as value= with nothing behind it.
            out << " x=" << v->value.to_string();
        } else if (const auto* s = dynamic_cast<const Setting*>(&object)) {
            out << " value=" << s->value;
        } else if (const auto* p = dynamic_cast<const Processor*>(&object)) {
            Field(out, "endian", int(p->endian), int(kDefaultEndian));
        } else if (const auto* b = dynamic_cast<const MemoryBlock*>(&object)) {
            const MemoryBlock fresh;
            Field(out, "s", b->start.to_string(), fresh.start.to_string());
            Field(out, "en", b->end.to_string(), fresh.end.to_string());
            Field(out, "width", int(b->width), int(fresh.width));
            Field(out, "access", int(b->access), int(fresh.access));
            Field(out, "cacheable", b->cacheable, fresh.cacheable);
            Field(out, "timings", Memory::ToText(b->timings), Memory::ToText(fresh.timings));
        } else if (const auto* m = dynamic_cast<const SharedMemory*>(&object)) {
            out << " s=" << m->start.to_string();
        } else if (const auto* t = dynamic_cast<const MemoryType*>(&object)) {
            // The cast makes the stream print a number even where the stored type is a character
            // type. In the table below 0x1ff comes out as 255, its low eight bits, and no warning
            // is expected for it.
            Field(out, "mtv", unsigned(t->value.get()), 0u);
            Field(out, "kind", int(t->kind), int(kDynamic));
        } else if (const auto* c = dynamic_cast<const CoreID*>(&object)) {
            out << " id=" << HexText32(c->coreIdValue) << " src=" << PathText(c->path);
        } else if (const auto* l = dynamic_cast<const ProcessorLink*>(&object)) {
            out << " src=" << PathText(l->path);
        } else if (const auto* sl = dynamic_cast<const SoCLink*>(&object)) {
            out << " src=" << PathText(sl->path);
        } else if (const auto* x = dynamic_cast<const XQConfiguration*>(&object)) {
            out << " src=" << PathText(x->path);
        }
    }

    // Builds type:name, then the fields in braces, then the children in brackets, leaving out a
    // part that is empty. Children are written by recursion in their stored order, so a comparison
    // also fixes the order of siblings.
    static void Write(std::ostream& out, const Object& object) {
        out << object.GetTypeName() << ':' << object.GetName();
        // The fields go to a stream of their own first, because the braces depend on whether
        // anything was written. substr(1) then drops the space that Field and the direct writes
        // put in front of the first one.
        std::ostringstream fields;
        Fields(fields, object);
        if (!fields.str().empty()) {
            out << '{' << fields.str().substr(1) << '}';
        }
        if (!object.HasNoChildren()) {
            out << '[';
            bool first = true;
            for (const ObjectPtr& child : object) {
                out << (first ? "" : " ");
                first = false;
                Write(out, *child);
            }
            out << ']';
        }
    }
};

// One loaded fixture: the document written into a scratch directory and loaded from there.
struct Loaded {
    boost::shared_ptr<Doc> doc;
    std::vector<std::string> warnings;
};

class DocumentLoaderTest : public ::testing::Test {
protected:
    // The temporary stream is closed at the end of its statement, so the text is in the file
    // before the path is returned. An existing file of that name is replaced. The scratch path
    // ends with a slash, which is why the name is simply appended.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = scratch_.path() + name;
        std::ofstream(path) << text;
        return path;
    }

    // Puts the body inside ioconfig on a single line. The opening tag takes ten characters, so the
    // body starts at column 11, and positions in warnings can be counted from there.
    Loaded Load(const std::string& body) {
        recording_progress progress;
        Loaded loaded;
        loaded.doc =
            LoadDocumentFile(Write("board.xml", "<ioconfig>" + body + "</ioconfig>"), progress);
        loaded.warnings = progress.texts();
        return loaded;
    }

    // The tree below the document, without the document itself.
    static std::string Children(const Doc& doc) {
        std::string text;
        // The document's own name is its path, which differs between a source file and its written
        // copy. Leaving it out lets the trees of two loads be compared.
        for (const ObjectPtr& child : doc) {
            text += (text.empty() ? "" : " ") + TreeText::Of(*child);
        }
        return text;
    }

    test_support::scratch_directory scratch_;
};

// A case is loaded on its own and checked twice: the tree shows what was read or repaired, the
// warnings what was reported. Both must match in full, so a surplus warning fails a case just as a
// missing one does.
TEST_F(DocumentLoaderTest, ReadsEveryElementAndValueForm) {
    struct Case {
        // Adjacent literals join without a line break, so a body spread over several source lines
        // is still one line of XML and its columns count on across the pieces.
        const char* body;
        const char* tree;
        // The position is that of the element's opening bracket. For the warning at (1, 34),
        // ioconfig takes 10 characters, r takes 9, sb takes 5 and f takes 9, which puts fm at
        // column 34.
        std::vector<std::string> warnings; // without the file name prefix
    };
    // Part of the warnings about malformed names. Three outcomes are tested: 9abc becomes _9abc
    // without a warning, a-b becomes a_b with one, and 9 a is discarded with its object.
    const std::string name_rule =
        "The name must match the regular expression ^[a-zA-Z_][a-zA-Z_0-9]*$";
    // Some results need working out. Bit number 3 becomes a field with mask 1 << 3 = 0x00000008
    // and shift -3, since right shifts are negative; bit 9 in an 8-bit register leaves the mask
    // 0x00. Eight timings widen to ten by doubling the third and the seventh, so 1,2,3,4,5,6,7,8
    // becomes 1,2,3,3,4,5,6,7,7,8. Among flags of one kind the last holds: WORD followed by BYTE
    // gives width 0. A T text of Clear collides with the default name of value 0, so value 1 is
    // named Set.
    const std::vector<Case> cases = {
        // Object elements under long and short names; nesting is free.
        {"<p N='/.*/i'><m N='M'><r N='R'/></m></p>", "p:/.*/i[m:M[r:R]]", {}},
        {"<Processor Name='cpu'><Group Name='G'><Reg N='R'><Description>text</Description>"
         "</Reg></Group></Processor>",
         "p:cpu[m:G[r:R{d=text}]]",
         {}},
        {"<Board N='b'><SoC N='s'><CoreInfo N='c'/></SoC></Board><User N='u'><d>who</d></User>",
         "Board:b[SoC:s[CoreInfo:c]] User:u{d=who}",
         {}},
        // Comments, text between elements and the ignored elements have no effect.
        {"<!-- c --> text <Array/><ar/><Include>x</Include><inc/><acr/><m N='M'><acr/></m>",
         "m:M",
         {}},
        // Register parameters: start forms, flags, masks of the register's width, timings.
        {"<r N='A'><s>$cp0.12.0</s><sb/><ro/><eb/><B/><mtn>cp</mtn></r>"
         "<r N='B'><Start> 0x1f800000 </Start><sw/><wo/><el/><O/><rm>0x0f0f</rm>"
         "<wam>0xff00</wam><wom>0x1</wom></r>"
         "<r N='C'><s>0</s><sq/><roc/><D/><ed/><timings>1,2,3,4,5,6,7,8,9,10</timings></r>"
         "<r N='D'><WORD/><BYTE/><woc/><ReadWrite/><Hex/></r>"
         "<Reg N='E'><QWORD/><LONG/><WriteOnce/><ReadOnce/><Bin/></Reg>",
         "r:A{s=$cp0.12.0 mtn=cp width=0 access=0 endian=1 radix=0} "
         "r:B{s=0x1f800000 width=1 access=1 endian=0 radix=1 rm=0x0f0f wam=0xff00 wom=0x0001} "
         "r:C{s=0 width=3 access=3 radix=2 timings=1,2,3,4,5,6,7,8,9,10} "
         "r:D{width=0} r:E{access=3 radix=0}",
         {}},
        // Grouping elements read into the register itself.
        {"<r N='G'><a><ro/></a><bl><f N='F'><fm>0x3</fm></f></bl></r>",
         "r:G{access=0}[f:F{fm=0x00000003}]",
         {}},
        // Field parameters and value widths follow the register's width.
        {"<r N='R'><sb/><f N='F'><fm>0x1ff</fm><ls>3</ls><dv>on</dv><D/>"
         "<v N='V'><x>0x7</x></v></f></r>",
         "r:R{width=0}[f:F{fm=0xff shift=3 dv=on radix=2}[v:V{x=0x07}]]",
         {"(1, 34)\n  '0x1ff' out of range for a 8-bit unsigned integer, value truncated to "
          "'0xff'"}},
        {"<f N='F'><rs>3</rs></f><f N='G'><ls>0x80000000</ls></f>"
         "<f N='H'><ShiftR>0x80000000</ShiftR></f>",
         "f:F{shift=-3} f:G{shift=-2147483648} f:H{shift=-2147483648}",
         {}},
        {"<f N='F'><ls>99999999999</ls></f><f N='G'><ls>x</ls></f><f N='H'><ls>-99999999999</ls>"
         "</f>",
         "f:F{shift=2147483647} f:G f:H{shift=-2147483648}",
         {"(1, 20)\n  Could not convert '99999999999' to a 32 bit signed integer, truncating to "
          "2147483647",
          "(1, 53)\n  Could not convert 'x' to a 32 bit signed integer, assuming 0",
          "(1, 76)\n  Could not convert '-99999999999' to a 32 bit signed integer, truncating to "
          "-2147483648"}},
        // Unsigned value forms.
        {"<f N='F'><v N='A'><x>10</x></v><v N='B'><x>0x10</x></v><v N='C'><x>0</x></v>"
         "<v N='D'><x>zz</x></v><v N='E'><x>-1</x></v><v N='G'><x>0b101</x></v>"
         "<v N='H'><x>0o17</x></v></f>",
         "f:F[v:A{x=0x00000010} v:B{x=0x00000010} v:C{x=0x00000000} v:D{x=0x00000000} "
         "v:E{x=0xffffffff} v:G{x=0x00000005} v:H{x=0x0000000f}]",
         {"(1, 29)\n  '10' has no base specifier, assuming hexadecimal.\nThis assumption is "
          "deprecated and will change in future versions, please add 0x to the literal.",
          "(1, 96)\n  'zz' invalid literal, defaulting to 0",
          "(1, 118)\n  '-1' out of range for a 32-bit unsigned integer, value truncated to "
          "'0xffffffff'"}},
        // The bit shortcut and the names of its values.
        {"<r N='R'><b N='B'><n>3</n><T>Enabled</T><F>Disabled</F></b>"
         "<Bit N='C'><True>On</True><n>1</n></Bit><b N='D'><n>2</n><T>Clear</T></b></r>",
         "r:R[f:B{fm=0x00000008 shift=-3}[v:Disabled{x=0x00000000} v:Enabled{x=0x00000001}] "
         "f:C{fm=0x00000002 shift=-1}[v:Clear{x=0x00000000} v:Set{x=0x00000001}] "
         "f:D{fm=0x00000004 shift=-2}[v:Clear{x=0x00000000} v:Set{x=0x00000001}]]",
         {"(1, 127)\n  Invalid name 'Clear' : The name already exists in the parent\n  The name "
          "has been defaulted to 'Set'"}},
        {"<r N='R'><sb/><b N='B'><n>9</n></b></r>",
         "r:R{width=0}[f:B{fm=0x00 shift=-9}[v:Clear{x=0x00} v:Set{x=0x01}]]",
         {}},
        // Memories and memory types.
        {"<mb N='ram'><s>0x80000000</s><en>0x80ffffff</en><sw/><roc/><cacheable/>"
         "<timings>1,2,3,4,5,6,7,8</timings></mb><mb N='rom'><woc/></mb>"
         "<shared N='sh'><s>0x1000</s></shared><mt N='T'><mtv>0x1ff</mtv><static/></mt>"
         "<mt N='U'><static/><dynamic/></mt>",
         "mb:ram{s=0x0000000080000000 en=0x0000000080ffffff width=1 access=0 cacheable=1 "
         "timings=1,2,3,3,4,5,6,7,7,8} mb:rom{access=1} shared:sh{s=0x0000000000001000} "
         "mt:T{mtv=255 kind=0} mt:U",
         {}},
        {"<r N='R'><timings>1,2</timings></r>",
         "r:R",
         {"(1, 20)\n  Could not parse memory timings : Invalid number of fields \"2\", must be 8 "
          "or 10"}},
        // Links, core ids and settings.
        {"<pl N='x'><src>a/b.xml</src></pl><SoCLink N='s'><src>soc.xml</src></SoCLink>"
         "<XQConfiguration N='q'><src>/abs/q.cfg</src></XQConfiguration>"
         "<CoreID N='c'><CoreIDValue>0x1a900</CoreIDValue><src>core.xml</src></CoreID>",
         "pl:x{src=a/b.xml} SoCLink:s{src=soc.xml} XQConfiguration:q{src=/abs/q.cfg} "
         "CoreID:c{id=0x1a900 src=core.xml}",
         {}},
        {"<settings N='S'><setting N='a'>one<!-- c -->two</setting><setting N='b'/></settings>",
         "settings:S[setting:a{value=two} setting:b{value=}]",
         {}},
        // JTAG parameters become settings ahead of the SoC's cores and the board's SoCs.
        {"<Board N='B'><SoC N='S'><CoreInfo N='c'/><JtagID>0x1234</JtagID>"
         "<IRLength>5</IRLength><JTagPosition>0x0</JTagPosition><J_ZEL_ATTEN>0x1</J_ZEL_ATTEN>"
         "<TapType>0x2</TapType><J_ZEL_STATUS>0x3</J_ZEL_STATUS>"
         "<J_ZEL_CONTROL>0x4</J_ZEL_CONTROL></SoC><Taps>2</Taps></Board>",
         "Board:B[setting:taps_on_chain{value=0x2} SoC:S[setting:jtag_id{value=0x1234} "
         "setting:ir_length{value=0x5} setting:pos_in_chain{value=0x0} "
         "setting:j_zel_attn{value=0x1} setting:tap_type{value=0x2} "
         "setting:j_zel_status{value=0x3} setting:j_zel_control{value=0x4} CoreInfo:c]]",
         {"(1, 75)\n  '5' has no base specifier, assuming hexadecimal.\nThis assumption is "
          "deprecated and will change in future versions, please add 0x to the literal.",
          "(1, 253)\n  '2' has no base specifier, assuming hexadecimal.\nThis assumption is "
          "deprecated and will change in future versions, please add 0x to the literal."}},
        {"<SoC N='S'><setting N='ir_length'>0x1ffffffff</setting></SoC>",
         "SoC:S[setting:ir_length{value=0x1ffffffff}]",
         {"(1, 11)\n  '0x1ffffffff' out of range for a 32-bit unsigned integer, value truncated "
          "to '0xffffffff'"}},
        // Names: repaired, refused, and the siblings read before and after.
        {"<m N='M'><r N='9abc'/><r N='a-b'/><r N='keep'/><r/><r N='X'/><r N='X'/>"
         "<r N='9 a'/><r N='last'/></m>",
         "m:M[r:_9abc r:a_b r:keep r:X r:last]",
         {"(1, 33)\n  Invalid name 'a-b' : " + name_rule +
              "\n  Invalid characters have been replaced with underscores : 'a_b'",
          "(1, 58)\n  Invalid name '' : Names cannot be empty\n  Object has been discarded.",
          "(1, 72)\n  Invalid name 'X' : The name already exists in the parent\n  Object has "
          "been discarded.",
          "(1, 82)\n  Invalid name '9 a' : " + name_rule + "\n  Object has been discarded."}},
        // A bad start address discards the register and everything read into it.
        {"<m N='M'><r N='A'><s>foo</s></r><r N='B'><f N='F'/><s>0xzz</s></r><r N='C'/></m>",
         "m:M[r:C]",
         {"(1, 20)\n  Invalid parameter for 'A' : (1, 29)\n  Could not recognise 'foo' as a "
          "valid register or literal address\n  Object has been discarded.",
          "(1, 43)\n  Invalid parameter for 'B' : (1, 62)\n  Could not convert '0xzz' to a 64 "
          "bit unsigned integer\n  Object has been discarded."}},
    };
    for (const Case& c : cases) {
        // All cases share the assertions below, so the body is attached to a failure to show which
        // case it belongs to.
        SCOPED_TRACE(c.body);
        const Loaded loaded = Load(c.body);
        EXPECT_EQ(Children(*loaded.doc), c.tree);
        std::vector<std::string> expected;
        // Warnings start with the full path and a space. The scratch path isn't known before the
        // test runs, so the prefix is added here and not in the table.
        const std::string prefix = scratch_.path() + "board.xml ";
        for (const std::string& w : c.warnings) {
            expected.push_back(prefix + w);
        }
        // Compares the whole lists, so the order of the warnings counts as well.
        EXPECT_EQ(loaded.warnings, expected);
    }
}

TEST_F(DocumentLoaderTest, NamesTheDocumentAfterItsPath) {
    recording_progress progress;
    // The root element is Board instead of ioconfig, yet the expected tree holds just p: the root
    // tag doesn't become an object of its own.
    const std::string text = "<Board><p N='/.*/i'/></Board>";
    // The text comes from memory, so the path needn't exist and one with a drive letter works on
    // any platform. Backslashes become slashes in the name, the directory is the name up to but
    // without its last slash, and the kind 7 comes back unchanged.
    const auto doc = LoadDocumentText(text, "C:\\pkg\\dir\\core.xml", progress, 7);
    EXPECT_EQ(doc->GetName(), "C:/pkg/dir/core.xml");
    EXPECT_EQ(doc->directory, "C:/pkg/dir");
    EXPECT_EQ(doc->kind, 7u);
    EXPECT_EQ(DocumentLoaderTest::Children(*doc), "p:/.*/i");

    const std::string path = Write("file.xml", text);
    const auto from_file = LoadDocumentFile(path, progress);
    EXPECT_EQ(from_file->GetName(), path);
    // The directory has no trailing slash while the scratch path has one, hence the added
    // character.
    EXPECT_EQ(from_file->directory + "/", scratch_.path());
    EXPECT_EQ(from_file->kind, default_document_kind);
    EXPECT_TRUE(progress.texts().empty());
}

// Covers bad XML content, a missing file and a stop request. The first two end in LoadError and
// the last in LoadAborted, with no document returned in any of them.
TEST_F(DocumentLoaderTest, FailedLoads) {
    struct Case {
        const char* text;
        // Built at run time because it begins with the scratch path, unlike the fixed text beside
        // it.
        std::string message;
    };
    const std::string path = scratch_.path() + "bad.xml";
    // In the first case ten characters of ioconfig and nine of p put Foo at column 20. The third
    // message ends right after the position, which leaves the wording for mismatched tags open.
    const std::vector<Case> cases = {
        {"<ioconfig><p N='a'><Foo/></p></ioconfig>",
         path + "(1, 20) : BadDocument : Unknown tag 'Foo'"},
        {"<ioconfig><r Q='1'/></ioconfig>", path + "(1, 11) : BadDocument : Unknown attribute 'Q'"},
        {"<ioconfig><r N='a'></m></ioconfig>", path + "(1, 20) : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same file is rewritten for each case, and the temporary stream is closed before the
        // load reads it.
        std::ofstream(path) << c.text;
        recording_progress progress;
        const std::string message =
            test_support::message_of<LoadError>([&] { LoadDocumentFile(path, progress); });
        // Cuts the message to the length of the expected text, so a longer message passes as long
        // as it begins the same way.
        EXPECT_EQ(message.substr(0, c.message.size()), c.message);
    }

    recording_progress progress;
    EXPECT_EQ(test_support::message_of<LoadError>(
                  [&] { LoadDocumentFile(scratch_.path() + "missing.xml", progress); }),
              scratch_.path() + "missing.xml : No such file or directory");

    // The stop is requested before the load begins, so even a well-formed text must end in
    // LoadAborted. It has to come after the missing-file check, which uses the same progress
    // object and expects a different error.
    progress.request_stop();
    EXPECT_EQ(test_support::message_of<LoadAborted>(
                  [&] { LoadDocumentText("<ioconfig><p N='a'/></ioconfig>", "x", progress, 4); }),
              "Load Aborted");
}

TEST_F(DocumentLoaderTest, WrittenTreesPassXmllintAndReloadUnchanged) {
    // Unsigned values carry a 0x prefix here, because one without it would raise a warning and
    // stop the test below.
    const std::string body =
        "<Board N='B'><Taps>0x2</Taps><SoC N='S'><JtagID>0x1234</JtagID><CoreInfo N='c'>"
        "<setting N='core_zel_id'>0x20</setting><XQConfiguration N='q'><src>q.cfg</src>"
        "</XQConfiguration></CoreInfo></SoC></Board>"
        "<CoreID N='c'><CoreIDValue>0x1a900</CoreIDValue><src>core.xml</src></CoreID>"
        "<SoCLink N='l'><src>soc.xml</src></SoCLink><User N='u'><d>who</d></User>"
        // Last: its name pattern answers to every name, so no sibling could follow it.
        "<p N='/.*/i'><eb/><pl N='x'><src>a/b.xml</src></pl><m N='M'><d>regs &amp; more</d>"
        "<r N='A'><s>$cp0.12.0</s><sb/><ro/><B/><rm>0x0f</rm><wom>0x1</wom><mtn>cp</mtn>"
        "<timings>1,2,3,4,5,6,7,8,9,10</timings><d>first</d>"
        "<f N='F'><fm>0xf0</fm><rs>4</rs><dv>on</dv><O/><v N='V'><x>0x3</x><d>three</d></v></f>"
        "<b N='G'><n>1</n><T>Up</T><F>Down</F></b><f N='H'><ls>2</ls></f>"
        "</r>"
        "<r N='W'><s>0x1f800000</s><sq/><woc/><el/><D/></r></m>"
        "<mb N='ram'><s>0x80000000</s><en>0x80ffffff</en><sw/><wo/><cacheable/></mb>"
        "<shared N='sh'><s>0x1000</s></shared><mt N='T'><mtv>0x12</mtv><static/></mt>"
        "<settings><setting N='s1'>v1</setting></settings></p>";
    const Loaded loaded = Load(body);
    // A warning would mean that the loader had repaired or dropped something, and the round trip
    // would then compare a different tree from the one described in the body. There is no point in
    // going on after that.
    ASSERT_EQ(loaded.warnings, std::vector<std::string>());

    std::shared_ptr<xml::Document> out =
        xml::DocumentImpl::Create(CreateSchemaNameMap(), xml::Validator::Create());
    loaded.doc->WriteXml(*out, 0);
    std::ostringstream written;
    out->write(written);
    // The text has to be in a file, since both xmllint and the second load take a path.
    const std::string path = Write("written.xml", written.str());

    // A separate parser checks that the output is well-formed, because a mistake shared by the
    // writer and the loader would go unnoticed in a reload. --noout suppresses the copy of the
    // document that xmllint prints otherwise. The program has to exist at this path for the test
    // to pass.
    const test_support::program_result lint =
        test_support::run_program({"/usr/bin/xmllint", "--noout", path});
    EXPECT_TRUE(lint.succeeded()) << written.str();

    recording_progress progress;
    const auto reloaded = LoadDocumentFile(path, progress);
    // The written form must load without any repair, so it has to include details such as base
    // prefixes that the loader would otherwise warn about.
    EXPECT_TRUE(progress.texts().empty());
    // Trees are compared and not texts, since the loader turns shortcuts such as b, Taps and
    // JtagID into ordinary fields and settings while reading, and the original spelling is lost.
    EXPECT_EQ(DocumentLoaderTest::Children(*reloaded), DocumentLoaderTest::Children(*loaded.doc))
        << written.str();
}

// Uses the LoadDocumentText overload that takes no progress object. The three SoCs stand for a
// usable jtag_id, one that isn't a number, and none at all.
TEST(DocumentLoaderHelpers, SettingsAndJtagIds) {
    const auto doc = LoadDocumentText(
        "<ioconfig><SoC N='S'><setting N='a'>1</setting><CoreInfo N='c'/>"
        "<setting N='jtag_id'>0x1234</setting><setting N='b'>0x99</setting></SoC>"
        "<SoC N='T'><setting N='jtag_id'>junk</setting></SoC><SoC N='U'/></ioconfig>",
        "s.xml", 4);
    // The reference form of dynamic_cast throws std::bad_cast if the first child isn't an SoC, so
    // a wrong tree fails the test at once.
    const SoC& s = dynamic_cast<const SoC&>(*doc->front());
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"a", "1"}, {"jtag_id", "0x1234"}, {"b", "0x99"}};
    // The CoreInfo between the settings is passed over, and the settings keep their document
    // order.
    EXPECT_EQ(SettingsAsPairs(s), pairs);
    EXPECT_EQ(SocJtagId(s), 0x1234u);
    auto it = doc->begin();
    // The iterator starts on S and moves before it is read, so this line tests T and the next one
    // U. It yields a pointer to the object, hence the second asterisk. Both give 0, so a result of
    // 0 can't tell an unreadable jtag_id from a missing one.
    EXPECT_EQ(SocJtagId(dynamic_cast<const SoC&>(**++it)), 0u);
    EXPECT_EQ(SocJtagId(dynamic_cast<const SoC&>(**++it)), 0u);
}

} // namespace
} // namespace bsp
