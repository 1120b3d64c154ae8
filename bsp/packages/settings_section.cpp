/*
 * Presents the settings objects of a loaded package as a read-only configuration section and looks
 * up single board settings. GetSettingsSection takes the processor's first settings object, finds
 * the loaded document that owns it and wraps both in a section. Each subsection is wrapped the
 * same way on request, so a section held by a caller keeps the whole document in memory.
 * GetBoardSetting needs no section: it searches the board of the first loaded file and returns a
 * copy of the text.
 */
#include "bsp/packages/settings_section.h"

#include "foundation/settings/section_impl.h"

namespace bsp {

const char* const settings_read_only_message = "Settings are read only";

namespace {

std::string NoSettingsMessage(const std::string& name) {
    return "Board Support Package for '" + name + "' does not have a settings section";
}

// Shows one settings object: its settings as keys, its settings objects as subsections.
class bsp_persistence_section : public zel::persistence::section_impl_no_multiple_keys,
                                public zel::persistence::section_impl_no_uint32 {
public:
    // settings shares the ownership of the document it belongs to.
    explicit bsp_persistence_section(boost::shared_ptr<const Settings> settings)
        : settings_(std::move(settings)) {}

    // The flag is ignored: a name without a match throws, whatever the caller passes. When several
    // children match, the first one is shown.
    boost::shared_ptr<section_impl> subsection(const std::string& name, bool) override {
        for (const Settings& child : ChildrenOfType<Settings>(*settings_)) {
            if (child.MatchesName(name)) {
                // The aliasing constructor makes the new pointer refer to the child while it
                // shares ownership of the document, so the subsection may outlive the section it
                // came from.
                return boost::shared_ptr<section_impl>(new bsp_persistence_section(
                    boost::shared_ptr<const Settings>(settings_, &child)));
            }
        }
        throw zel::persistence::section_not_found(name);
    }
    // A missing key gives an empty optional, unlike a missing subsection, which throws.
    boost::optional<std::string> get_value(const std::string& key) const override {
        auto found = FindSetting(*settings_, key);
        if (found == ChildrenOfType<Setting>(*settings_).end()) {
            return boost::none;
        }
        return found->value;
    }
    zel::persistence::string_list section_names() const override {
        zel::persistence::string_list names;
        for (const Settings& child : ChildrenOfType<Settings>(*settings_)) {
            names.push_back(child.GetName());
        }
        return names;
    }
    zel::persistence::string_list value_names() const override {
        zel::persistence::string_list names;
        for (const Setting& child : ChildrenOfType<Setting>(*settings_)) {
            names.push_back(child.GetName());
        }
        return names;
    }
    // The calls that would change a setting all end in ReadOnly, so the document, which other
    // holders may share, is never altered through a section.
    void set_value(const std::string&, const std::string&) override { ReadOnly(); }
    void set_uint32(const std::string&, std::uint32_t) override { ReadOnly(); }
    void add_value(const std::string&, const std::string&) override { ReadOnly(); }
    void erase_value(const std::string&) override { ReadOnly(); }
    void erase_section(const std::string&) override { ReadOnly(); }

private:
    [[noreturn]] static void ReadOnly() {
        throw zel::persistence::error(settings_read_only_message);
    }

    boost::shared_ptr<const Settings> settings_;
};

// The loaded document that holds the object, shared; empty when none of them does.
boost::shared_ptr<Doc> OwningDocument(const ZizContext& context, const Object& object) {
    // The object knows only its parent, so the walk goes up to the object without one. That root
    // is then compared by address with the loaded documents to find the shared pointer that owns
    // it.
    const Object* root = &object;
    while (root->GetParent() != nullptr) {
        root = root->GetParent();
    }
    for (const LoadedFile& file : context.loadedFiles) {
        if (file.doc.get() == root) {
            return file.doc;
        }
    }
    return {};
}

} // namespace

zel::persistence::iosection GetSettingsSection(const ZizContext& context) {
    const Processor* processor = context.GetProcessor();
    if (processor != nullptr) {
        auto settings = ChildrenOfType<Settings>(*processor);
        if (settings.begin() != settings.end()) {
            // Without an owning document no section is made, since nothing would keep the settings
            // alive. The call then ends in the same error as a missing processor or a processor
            // without settings.
            const boost::shared_ptr<Doc> document = OwningDocument(context, *processor);
            if (document) {
                return zel::persistence::iosection(
                    zel::persistence::section_impl_ptr(new bsp_persistence_section(
                        boost::shared_ptr<const Settings>(document, &*settings.begin()))));
            }
        }
    }
    throw zel::persistence::error(NoSettingsMessage(context.targetCoreName));
}

std::string GetBoardSetting(const std::vector<LoadedFile>& loaded_files, const std::string& name) {
    if (!loaded_files.empty() && loaded_files.front().doc) {
        if (const Board* board = FirstBoard(*loaded_files.front().doc)) {
            // The search goes one level deep: a setting inside a settings object that is itself
            // nested in another is not found. The first match wins, so a value in a settings
            // object hides one of the same name directly under the board.
            for (const Settings& settings : ChildrenOfType<Settings>(*board)) {
                for (const Setting& setting : ChildrenOfType<Setting>(settings)) {
                    if (setting.GetName() == name) {
                        return setting.value;
                    }
                }
            }
            for (const Setting& setting : ChildrenOfType<Setting>(*board)) {
                if (setting.GetName() == name) {
                    return setting.value;
                }
            }
        }
    }
    throw zel::persistence::error(NoSettingsMessage(name));
}

} // namespace bsp
