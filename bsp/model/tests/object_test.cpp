/*
 * Checks what the tree objects have in common: creation by number, child lists and parent links,
 * naming rules, deep copies, iteration over one class, the visitor walk and the writing of whole
 * trees. Parents hold their children through shared pointers, while a child refers back with a
 * plain pointer, so many tests follow what happens to that back link when a child is removed, a
 * parent dies or a tree is copied. Names are checked by a separate ValidateName call, not when
 * they are set. The last test hands a tree with every class to xmllint, which must be installed.
 */
#include "bsp/model/object.h"

#include "bsp/model/elements.h"
#include "bsp/model/errors.h"
#include "bsp/model/schema_names.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "xml/document.h"
#include "xml/validator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// SetName takes the name without applying the naming rules, so tests can build objects such as a
// Doc called C:/x/board.xml, which the identifier rule would refuse.
template <class T>
boost::shared_ptr<T> Make(const std::string& name) {
    boost::shared_ptr<T> object(new T);
    object->SetName(name);
    return object;
}

// Dereferences each child, so it must not be used on a parent that holds a null child.
std::vector<std::string> ChildNames(const bsp::Object& object) {
    std::vector<std::string> names;
    for (const bsp::ObjectPtr& child : object) {
        names.push_back(child->GetName());
    }
    return names;
}

// Returns the text of the NameError thrown for the name, or "no error" if nothing is thrown. The
// parent is passed separately, so an object can be checked against a parent it does not belong to
// yet.
std::string NameErrorOf(const bsp::Object& object, const bsp::Object* parent,
                        const std::string& name) {
    return test_support::message_of<bsp::NameError>([&] { object.ValidateName(parent, name); });
}

TEST(BspObject, NewObjectsAreNamedAndEmpty) {
    for (std::int32_t type = 0; type < bsp::kObjectTypeCount; ++type) {
        const bsp::ObjectPtr object = bsp::CreateObject(type);
        EXPECT_EQ(object->GetType(), type);
        // The default name does not count up: object after object starts as Object1, so two new
        // ones under the same parent share a name until one is renamed.
        EXPECT_EQ(object->GetName(), "Object1");
        EXPECT_EQ(object->GetChildCount(), 0u);
        EXPECT_TRUE(object->HasNoChildren());
        EXPECT_EQ(object->GetParent(), nullptr);
    }
    // A number outside the range 0 to 18 gives a Doc instead of a null pointer or an exception, so
    // callers have to compare GetType to notice it.
    EXPECT_EQ(bsp::CreateObject(99)->GetType(), bsp::kDocType);
}

// These names are also the tags written to the files, so changing one changes the file format.
TEST(BspObject, TypeNamesAreTheShortestElementNames) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {bsp::kProcessorType, "p"},
        {bsp::kProcessorLinkType, "pl"},
        {bsp::kModuleType, "m"},
        {bsp::kRegType, "r"},
        {bsp::kFormatType, "f"},
        {bsp::kValueType, "v"},
        {bsp::kDocType, "ioconfig"},
        {bsp::kMemoryBlockType, "mb"},
        {bsp::kSharedMemoryType, "shared"},
        {bsp::kMemoryTypeType, "mt"},
        {bsp::kBoardType, "Board"},
        {bsp::kSoCType, "SoC"},
        {bsp::kSoCLinkType, "SoCLink"},
        {bsp::kUserType, "User"},
        {bsp::kCoreInfoType, "CoreInfo"},
        {bsp::kXQConfigurationType, "XQConfiguration"},
        {bsp::kSettingsType, "settings"},
        {bsp::kSettingType, "setting"},
        {bsp::kCoreIDType, "CoreID"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bsp::CreateObject(c.first)->GetTypeName(), c.second);
    }
}

TEST(BspObject, ChildrenKeepOrderAndParents) {
    const auto module = Make<bsp::Module>("m");
    const auto a = Make<bsp::Reg>("a");
    const auto c = Make<bsp::Reg>("c");
    const auto b = Make<bsp::Reg>("b");
    module->AddChild(a);
    module->AddChild(c);
    // The new child goes in front of the position given, so b lands between a and c.
    module->InsertChild(module->FindChild("c"), b);
    EXPECT_EQ(ChildNames(*module), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(b->GetParent(), module.get());
    EXPECT_EQ(module->front(), a.get());
    EXPECT_EQ(module->back(), c.get());
    // A failed search returns end(), which has to be ruled out before the result is dereferenced.
    EXPECT_EQ(module->FindChild("x"), module->end());
    EXPECT_EQ(module->FindChild("B"), module->end()) << "identifiers match case-sensitively";

    // The removed child is handed back to the caller with its parent link cleared; the siblings
    // keep their order.
    const bsp::ObjectPtr taken = module->RemoveChild(module->FindChild("b"));
    EXPECT_EQ(taken, b);
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(ChildNames(*module), (std::vector<std::string>{"a", "c"}));

    module->RemoveAllChildren();
    EXPECT_TRUE(module->HasNoChildren());
    EXPECT_EQ(a->GetParent(), nullptr);
    // Removing the last child of an empty parent does nothing.
    module->RemoveLastChild();
    EXPECT_TRUE(module->HasNoChildren());
}

TEST(BspObject, RemovedOrOrphanedChildrenNeverPointAtAParent) {
    // The last child removed, and the children of a destroyed parent that others keep alive,
    // must not lead a walk upwards into freed memory (ASan checks the walks below).
    const auto doc = Make<bsp::Doc>("d");
    doc->directory = "/packages";
    auto module = Make<bsp::Module>("m");
    const auto reg = Make<bsp::Reg>("r");
    module->AddChild(reg);
    doc->AddChild(module);
    // The lookup climbs from the register through the module to the Doc, which holds the
    // directory.
    EXPECT_EQ(bsp::DocumentDirectory(*reg), "/packages");

    // The local pointer keeps the module alive after its removal, so a parent link left in place
    // could still be followed from it. With the link cleared, the climb ends at the module and
    // gives an empty directory.
    doc->RemoveLastChild();
    EXPECT_EQ(module->GetParent(), nullptr);
    EXPECT_EQ(bsp::DocumentDirectory(*module), "");

    // The Doc has already let go of the module, so this was its last owner and the module is
    // destroyed here. The register survives through its own pointer, and its parent link must have
    // been cleared on the way.
    module.reset();
    EXPECT_EQ(reg->GetParent(), nullptr);
    EXPECT_EQ(bsp::DocumentDirectory(*reg), "");
    const auto other = Make<bsp::Module>("n");
    // Validation has to cope with an object whose former parent is gone.
    EXPECT_EQ(NameErrorOf(*reg, other.get(), "r"), "no error");
}

TEST(BspObject, IdentifierNamingRules) {
    const auto module = Make<bsp::Module>("m");
    const auto existing = Make<bsp::Reg>("taken");
    module->AddChild(existing);
    const auto fresh = Make<bsp::Reg>("x");
    struct Case {
        std::string name;
        std::string message;
    };
    // The name 9a also breaks the regular expression, but the digit is what gets reported, so that
    // check comes first. A digit later in the name is fine, as in _ok_9, and Taken does not clash
    // with taken because case counts.
    const Case cases[] = {
        {"", "Names cannot be empty"},
        {"taken", "The name already exists in the parent"},
        {"9a", "The name begins with a numeric character"},
        {"a-b", "The name must match the regular expression ^[a-zA-Z_][a-zA-Z_0-9]*$"},
        {"a b", "The name must match the regular expression ^[a-zA-Z_][a-zA-Z_0-9]*$"},
        {"_ok_9", "no error"},
        {"Taken", "no error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameErrorOf(*fresh, module.get(), c.name), c.message) << c.name;
    }
    // Callers can tell these two failures apart by exception class, while NameErrorOf above
    // receives both as NameError.
    EXPECT_THROW(fresh->ValidateName(module.get(), "9a"), bsp::NameNumericError);
    EXPECT_THROW(fresh->ValidateName(module.get(), "a-b"), bsp::NameInvalidChars);
    // Renaming a child to its own name is not a clash.
    EXPECT_EQ(NameErrorOf(*existing, module.get(), "taken"), "no error");
}

TEST(BspObject, EachClassFollowsItsNamingRule) {
    const auto board = Make<bsp::Board>("b");
    const auto processor = Make<bsp::Processor>("p");
    const auto holder = Make<bsp::Module>("m");
    // The holder keeps this setting alive and supplies the duplicate name for the cases below.
    holder->AddChild(Make<bsp::Setting>("dup"));
    struct Case {
        std::int32_t type;
        const bsp::Object* parent;
        std::string name;
        std::string message;
    };
    const std::string ok = "no error";
    const std::string digit = "The name begins with a numeric character";
    // The parents are plain pointers, kept valid by the shared pointers above. The class of the
    // parent matters too: an empty settings name passes under a processor and is refused under a
    // board.
    const Case cases[] = {
        // Plain rule: anything non-empty and unique.
        {bsp::kSettingType, holder.get(), "9 x-y", ok},
        {bsp::kSettingType, holder.get(), "dup", "The name already exists in the parent"},
        {bsp::kMemoryBlockType, board.get(), "", "Names cannot be empty"},
        {bsp::kSharedMemoryType, board.get(), "1k", ok},
        {bsp::kMemoryTypeType, board.get(), "a.b", ok},
        // Identifier rule.
        {bsp::kValueType, board.get(), "1", digit},
        {bsp::kUserType, board.get(), "1", digit},
        {bsp::kFormatType, board.get(), "1", digit},
        {bsp::kXQConfigurationType, board.get(), "1", digit},
        {bsp::kDocType, board.get(), "1", digit},
        // Settings: free under a processor only.
        {bsp::kSettingsType, processor.get(), "", ok},
        {bsp::kSettingsType, board.get(), "", "Names cannot be empty"},
        // Processor names: only their own compilation errors.
        {bsp::kSoCType, holder.get(), "9 x-y", ok},
        {bsp::kCoreInfoType, holder.get(), "", "Processor names cannot be empty"},
        {bsp::kCoreIDType, holder.get(), "/abc/x", "Unrecognised regex option flag(s) : \"x\""},
    };
    for (const Case& c : cases) {
        // The object is created for this one check and never added to the parent, so a clash can
        // only come from children already there.
        EXPECT_EQ(NameErrorOf(*bsp::CreateObject(c.type), c.parent, c.name), c.message)
            << c.type << " " << c.name;
    }
}

// Names of processors are matched as patterns or without regard to case, and the first child that
// matches wins. CORE0 fails the first pattern and finds Core0; M5150 falls through to the
// catch-all. xyz1 fits both the first and the last pattern and gets the first, so a catch-all has
// to stay behind the more specific names.
TEST(BspObject, ProcessorNamedChildrenAreFoundByCoreName) {
    const auto doc = Make<bsp::Doc>("d");
    doc->AddChild(Make<bsp::Processor>("/xyz.*/i"));
    doc->AddChild(Make<bsp::Processor>("Core0"));
    doc->AddChild(Make<bsp::Processor>("/.*/i"));
    EXPECT_EQ((*doc->FindChild("CORE0"))->GetName(), "Core0");
    EXPECT_EQ((*doc->FindChild("M5150"))->GetName(), "/.*/i");
    EXPECT_EQ((*doc->FindChild("xyz1"))->GetName(), "/xyz.*/i");
}

TEST(BspObject, ClonesAreDeepAndIndependent) {
    const auto doc = Make<bsp::Doc>("d");
    const auto module = Make<bsp::Module>("m");
    module->description = "group";
    const auto r1 = Make<bsp::Reg>("r1");
    r1->address = "$cp0.12.0";
    const auto field = Make<bsp::Format>("f");
    field->shift = -3;
    r1->AddChild(field);
    module->AddChild(r1);
    module->AddChild(Make<bsp::Reg>("r2"));
    doc->AddChild(module);

    const bsp::ObjectPtr copy = module->Clone();
    // This reference points into the object owned by copy, which has to outlive it.
    auto& cloned = dynamic_cast<bsp::Module&>(*copy);
    EXPECT_EQ(cloned.description, "group");
    EXPECT_EQ(cloned.GetParent(), doc.get()) << "the copy keeps its source's parent";
    EXPECT_EQ(doc->GetChildCount(), 1u) << "but the parent does not list it";
    ASSERT_EQ(ChildNames(cloned), (std::vector<std::string>{"r1", "r2"}));
    for (const bsp::ObjectPtr& child : cloned) {
        // Inside the copy the links are rebuilt: children point at the cloned module, not at the
        // source.
        EXPECT_EQ(child->GetParent(), &cloned);
        EXPECT_NE(child, r1);
    }
    auto& reg = dynamic_cast<bsp::Reg&>(*cloned.front());
    EXPECT_EQ(reg.address, "$cp0.12.0");
    EXPECT_EQ(dynamic_cast<bsp::Format&>(*reg.front()).shift, -3);
    EXPECT_EQ(reg.front()->GetParent(), &reg);

    // Changes to the copy, at both levels, must not reach the source, which the two checks below
    // confirm.
    reg.address = "0x10";
    reg.SetName("renamed");
    cloned.RemoveLastChild();
    EXPECT_EQ(r1->address, "$cp0.12.0");
    EXPECT_EQ(ChildNames(*module), (std::vector<std::string>{"r1", "r2"}));
}

TEST(BspObject, TypedIterationStopsAtOneClass) {
    const auto board = Make<bsp::Board>("b");
    board->AddChild(Make<bsp::SoC>("s1"));
    board->AddChild(Make<bsp::Setting>("taps_on_chain"));
    // An empty pointer is accepted as a child, and iteration by class has to pass over it without
    // dereferencing it.
    board->AddChild(bsp::ObjectPtr());
    board->AddChild(Make<bsp::SoC>("s2"));
    auto setting = Make<bsp::Setting>("speed");
    setting->value = "10";
    board->AddChild(setting);

    std::vector<std::string> socs;
    for (const bsp::SoC& soc :
         bsp::ChildrenOfType<bsp::SoC>(static_cast<const bsp::Object&>(*board))) {
        socs.push_back(soc.GetName());
    }
    EXPECT_EQ(socs, (std::vector<std::string>{"s1", "s2"}));
    // With no child of the class the range is empty, so begin() equals end().
    const auto none = bsp::ChildrenOfType<bsp::CoreInfo>(*board);
    EXPECT_EQ(none.begin(), none.end());

    const auto found = bsp::FindSetting(*board, "speed");
    // The end comes from a second range over the same board, so iterators from separate calls must
    // compare by position. The test stops here if nothing was found, before the iterator is
    // dereferenced.
    ASSERT_NE(found, bsp::ChildrenOfType<bsp::Setting>(*board).end());
    EXPECT_EQ(bsp::SettingNameAndValue(*found),
              (std::pair<std::string, std::string>("speed", "10")));
    // There is a child called s1, but it is a SoC, and the search looks at settings alone.
    EXPECT_EQ(bsp::FindSetting(static_cast<const bsp::Object&>(*board), "s1"),
              bsp::ChildrenOfType<bsp::Setting>(static_cast<const bsp::Object&>(*board)).end());
}

// Counts the classes a walk meets, in order.
class Recorder : public bsp::ObjectVisitor {
public:
    // Only four classes are overridden. Objects of other classes reach the base visitor, which
    // records nothing here, so the module in the walk below leaves no entry.
    void Visit(const bsp::Doc& o) override { seen.push_back("doc " + o.GetName()); }
    void Visit(const bsp::Reg& o) override { seen.push_back("reg " + o.GetName()); }
    void Visit(const bsp::Format& o) override { seen.push_back("format " + o.GetName()); }
    void Visit(const bsp::Settings& o) override { seen.push_back("settings " + o.GetName()); }
    std::vector<std::string> seen;
};

// A class the walk does not know.
class Stranger : public bsp::Cloneable<Stranger, bsp::ObjectImpl> {
public:
    // Claims the number of User without being a User. The walk still rejects it, which shows that
    // it goes by the C++ class and not by GetType.
    bsp::ObjectType GetType() const override { return bsp::kUserType; }
};

// The walk goes depth first, with a parent before its children and siblings in list order.
TEST(BspObject, WalkByTypeVisitsEveryObjectInTreeOrder) {
    const auto doc = Make<bsp::Doc>("d");
    const auto module = Make<bsp::Module>("m");
    const auto reg = Make<bsp::Reg>("r");
    reg->AddChild(Make<bsp::Format>("f"));
    module->AddChild(reg);
    doc->AddChild(module);
    doc->AddChild(Make<bsp::Settings>("s"));
    Recorder recorder;
    bsp::WalkByType(doc, recorder);
    EXPECT_EQ(recorder.seen,
              (std::vector<std::string>{"doc d", "reg r", "format f", "settings s"}));

    // A null root raises the same exception as an unknown class.
    EXPECT_THROW(bsp::WalkByType(bsp::ObjectPtr(), recorder), zel::type_not_found);
    // Placed two levels down, so the exception has to come out of the nested part of the walk.
    module->AddChild(bsp::ObjectPtr(new Stranger));
    EXPECT_THROW(bsp::WalkByType(doc, recorder), zel::type_not_found);
}

// The document starts without a root element; the Doc written into it supplies that element.
std::shared_ptr<xml::Document> NewDocument() {
    return xml::DocumentImpl::Create(bsp::CreateSchemaNameMap(), xml::Validator::Create());
}

TEST(BspObject, WriteXmlIndentsChildrenAndClosesLines) {
    const auto doc = Make<bsp::Doc>("C:/x/board.xml");
    doc->AddChild(Make<bsp::Processor>("/.*/i"));
    const auto out = NewDocument();
    doc->WriteXml(*out, 0);
    // The Doc's own name does not appear in the markup, unlike the processor's, which becomes the
    // N attribute.
    EXPECT_EQ(out->documentElement().toxml(), "<ioconfig>\n  <p N=\"/.*/i\"/>\n</ioconfig>");

    const auto module = Make<bsp::Module>("m");
    module->description = "About m";
    const auto reg = Make<bsp::Reg>("r");
    module->AddChild(reg);
    // An empty name is allowed for settings under a processor and leaves out the N attribute
    // altogether.
    const auto settings = Make<bsp::Settings>("");
    const auto processor = Make<bsp::Processor>("core");
    processor->AddChild(settings);
    const auto setting = Make<bsp::Setting>("speed");
    setting->value = "fast";
    settings->AddChild(setting);
    settings->AddChild(Make<bsp::Setting>("empty"));
    processor->AddChild(module);
    const auto second = NewDocument();
    bsp::Doc root;
    root.AddChild(processor);
    root.WriteXml(*second, 0);
    // Each level adds two spaces. The description of the module follows its children, and a
    // setting without a value closes itself.
    EXPECT_EQ(second->documentElement().toxml(), "<ioconfig>\n"
                                                 "  <p N=\"core\">\n"
                                                 "    <settings>\n"
                                                 "      <setting N=\"speed\">fast</setting>\n"
                                                 "      <setting N=\"empty\"/>\n"
                                                 "    </settings>\n"
                                                 "    <m N=\"m\">\n"
                                                 "      <r N=\"r\">\n"
                                                 "        <s>0x0</s>\n"
                                                 "      </r>\n"
                                                 "      <d>About m</d>\n"
                                                 "    </m>\n"
                                                 "  </p>\n"
                                                 "</ioconfig>");
    // The root was declared after the processor and is destroyed before it, so the processor is
    // detached while both still exist.
    root.RemoveAllChildren();
}

TEST(BspObject, WrittenTreesOfEveryClassAreWellFormed) {
    // One object of each class, with texts that need escaping, checked by xmllint. Attribute
    // values are written as they are (the reader takes them back unexpanded), so names hold
    // only a quote character.
    bsp::Doc root;
    // Points at the object that receives the next one, so the loop builds a single chain, one
    // class nested in the next, rather than a flat list.
    bsp::Object* parent = &root;
    for (std::int32_t type = 0; type < bsp::kObjectTypeCount; ++type) {
        // The root already covers this class.
        if (type == bsp::kDocType) {
            continue;
        }
        const bsp::ObjectPtr object = bsp::CreateObject(type);
        object->SetName("n\"" + std::to_string(type));
        // The cast gives null for classes without a description, which are left as they are.
        if (auto* described = dynamic_cast<bsp::ObjectWithDescription*>(object.get())) {
            described->description = "a < b & \"c\"";
        }
        if (auto* setting = dynamic_cast<bsp::Setting*>(object.get())) {
            setting->value = "x<y&z";
        }
        parent->AddChild(object);
        // The plain pointer stays valid after the local shared pointer goes, because the parent
        // now owns the object.
        parent = object.get();
    }
    const auto out = NewDocument();
    root.WriteXml(*out, 0);
    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "tree.xml";
    {
        // The inner block closes the file, and so flushes it, before xmllint opens it.
        std::ofstream file(path, std::ios::binary);
        out->write(file);
    }
    // The word sh fills $0, which makes the path $1, and the quotes keep it one argument. The
    // messages of xmllint are discarded; on failure the written file is shown instead.
    EXPECT_TRUE(test_support::run_program(
                    {"/bin/sh", "-c", "xmllint --noout \"$1\" 2>/dev/null", "sh", path})
                    .succeeded())
        << test_support::file_contents(path);
}

} // namespace
