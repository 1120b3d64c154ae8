#include "bsp/loader/document_loader.h"

#include "bsp/loader/loader_messages.h"
#include "bsp/loader/value_readers.h"
#include "bsp/model/errors.h"
#include "bsp/model/progress_with_counters.h"
#include "bsp/model/schema_names.h"
#include "bsp/model/text_helpers.h"
#include "objfile/path_leaf.h"
#include "xml/document.h"
#include "xml/dom_exception.h"
#include "xml/node_lists.h"
#include "xml/validator.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace bsp {

namespace set_clear_names {
const char* const set = "Set";
const char* const clear = "Clear";
} // namespace set_clear_names

namespace {

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The name attribute of an object element; empty when it has none.
std::string ObjectName(const xml::Node& element) {
    if (!element.hasAttribute(schema::kName)) {
        return std::string();
    }
    return element.getAttribute(schema::kName);
}

void ReadDocument(Doc& doc, const std::string& path, std::istream& in,
                  ProgressWithCountersAndFilename& report) {
    std::string name = path;
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string directory = name;
    SplitPathLeaf(directory);
    doc.directory = directory;
    doc.SetName(name);
    try {
        std::shared_ptr<xml::Document> xml_doc =
            xml::DocumentImpl::Create(CreateSchemaNameMap(), xml::Validator::Create());
        xml_doc->load(in, report);
        doc.LoadChildren(xml_doc->documentElement(), report);
    } catch (const xml::exceptions::LoadAborted&) {
        throw LoadAborted();
    } catch (const xml::DOMException& error) {
        throw LoadError(FormatMessage(messages::xml_failure, path, error.location(), error.what()));
    }
}

} // namespace

ObjectPtr CreateObject(std::int32_t type) {
    switch (type) {
    case kProcessorType:
        return ObjectPtr(new Processor);
    case kProcessorLinkType:
        return ObjectPtr(new ProcessorLink);
    case kModuleType:
        return ObjectPtr(new Module);
    case kRegType:
        return ObjectPtr(new Reg);
    case kFormatType:
        return ObjectPtr(new Format);
    case kValueType:
        return ObjectPtr(new Value);
    case kMemoryBlockType:
        return ObjectPtr(new MemoryBlock);
    case kSharedMemoryType:
        return ObjectPtr(new SharedMemory);
    case kMemoryTypeType:
        return ObjectPtr(new MemoryType);
    case kBoardType:
        return ObjectPtr(new Board);
    case kSoCType:
        return ObjectPtr(new SoC);
    case kSoCLinkType:
        return ObjectPtr(new SoCLink);
    case kUserType:
        return ObjectPtr(new User);
    case kCoreInfoType:
        return ObjectPtr(new CoreInfo);
    case kXQConfigurationType:
        return ObjectPtr(new XQConfiguration);
    case kSettingsType:
        return ObjectPtr(new Settings);
    case kSettingType:
        return ObjectPtr(new Setting);
    case kCoreIDType:
        return ObjectPtr(new CoreID);
    default:
        return ObjectPtr(new Doc);
    }
}

void ObjectImpl::LoadChildren(const xml::Node& element, zel::logger& report) {
    const xml::NodeList& nodes = element.childNodes();
    for (long i = 0; i < nodes.length(); ++i) {
        const xml::Node& child = nodes.item(i);
        const xml::NodeNameId id = child.nodeNameId();
        if (id < 0 || id >= kObjectTypeCount) {
            // Errors here leave this object; the loop of its parent discards it.
            ReadParameter(child, report);
            continue;
        }
        const ObjectPtr object = CreateObject(id);
        const std::string name = ObjectName(child);
        bool added = false;
        try {
            NameNewObject(*this, *object, name, child.location(), report);
            AddChild(object);
            added = true;
            static_cast<ObjectImpl&>(*back()).LoadChildren(child, report);
        } catch (const NameError& error) {
            report.warning(
                FormatMessage(messages::name_discarded, child.location(), name, error.what()));
            if (added) {
                RemoveLastChild();
            }
        } catch (const ExpressionError& error) {
            report.warning(
                FormatMessage(messages::parameter_discarded, child.location(), name, error.what()));
            if (added) {
                RemoveLastChild();
            }
        }
    }
    FinishLoad(element, report);
}

void NameNewObject(Object& parent, Object& object, const std::string& name,
                   const xml::Location& position, zel::logger& report) {
    std::string accepted = name;
    try {
        object.ValidateName(&parent, name);
    } catch (const NameNumericError&) {
        accepted = "_" + name;
        object.ValidateName(&parent, accepted);
    } catch (const NameInvalidChars& error) {
        std::replace_if(
            accepted.begin(), accepted.end(), [](char c) { return !IsNameCharacter(c); }, '_');
        object.ValidateName(&parent, accepted);
        report.warning(
            FormatMessage(messages::name_repaired, position, name, error.what(), accepted));
    }
    object.SetName(accepted);
}

void RenameValue(Object& format, const std::string& old_name, const std::string& new_name,
                 const xml::Location& position, zel::logger& report) {
    for (const ObjectPtr& child : format) {
        if (!child->MatchesName(old_name)) {
            continue;
        }
        try {
            NameNewObject(format, *child, new_name, position, report);
        } catch (const NameError& error) {
            report.warning(FormatMessage(messages::name_defaulted, position, new_name, error.what(),
                                         old_name));
        }
        return;
    }
}

boost::shared_ptr<Value> MakeValue(const std::string& name, const integer_variant& value) {
    boost::shared_ptr<Value> made(new Value);
    made->SetName(name);
    made->value = value;
    return made;
}

std::uint32_t SocJtagId(const SoC& soc) {
    const auto found = FindSetting(soc, "jtag_id");
    if (found == ChildrenOfType<Setting>(soc).end()) {
        return 0;
    }
    zel::null_progress quiet;
    return ParseUnsigned(found->value, 4, xml::Location(), quiet).to_uint32();
}

std::vector<std::pair<std::string, std::string>> SettingsAsPairs(const Object& object) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Setting& setting : ChildrenOfType<Setting>(object)) {
        pairs.push_back(SettingNameAndValue(setting));
    }
    return pairs;
}

boost::shared_ptr<Doc> LoadDocument(const std::string& path, std::istream& in,
                                    zel::progress& progress, std::uint32_t kind) {
    ProgressWithCountersAndFilename report(progress, path);
    boost::shared_ptr<Doc> doc(new Doc);
    doc->kind = kind;
    if (!in) {
        throw LoadError(FormatMessage(messages::no_such_file, path));
    }
    ReadDocument(*doc, path, in, report);
    if (report.errors() > 0) {
        throw LoadError(FormatMessage(messages::load_failed, report.errors(), report.warnings()));
    }
    return doc;
}

boost::shared_ptr<Doc> LoadDocumentFile(const std::string& path, zel::progress& progress) {
    std::ifstream in(path, std::ios::binary);
    return LoadDocument(path, in, progress, default_document_kind);
}

boost::shared_ptr<Doc> LoadDocumentText(const std::string& text, const std::string& name,
                                        zel::progress& progress, std::uint32_t kind) {
    std::istringstream in(text);
    return LoadDocument(name, in, progress, kind);
}

boost::shared_ptr<Doc> LoadDocumentText(const std::string& text, const std::string& name,
                                        std::uint32_t kind) {
    zel::null_progress quiet;
    return LoadDocumentText(text, name, quiet, kind);
}

} // namespace bsp
