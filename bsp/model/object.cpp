/*
 * Implements the tree that all board elements share: ownership of children, parent links, name
 * checks and XML output. Children are held through shared pointers and point back to their parent
 * with a plain pointer, so the methods that drop children also clear that link. WriteXml fixes the
 * order and indentation of the output and calls virtual hooks for what differs between classes.
 * Setting a name and adding a child check nothing; callers run ValidateName first.
 */
#include "bsp/model/object.h"

#include "bsp/model/errors.h"
#include "bsp/model/processor_name.h"
#include "bsp/model/schema_names.h"
#include "foundation/text/regex.h"

namespace bsp {
namespace {

const char kEmptyName[] = "Names cannot be empty";
const char kNameExists[] = "The name already exists in the parent";
const char kNameNumeric[] = "The name begins with a numeric character";
const char kNamePattern[] = "^[a-zA-Z_][a-zA-Z_0-9]*$";

// Compiled once, on the first call, and then reused for each name checked.
const zel::regex& IdentifierExpression() {
    static const zel::regex expression(kNamePattern);
    return expression;
}

// A negative count gives no blanks; cast directly to std::size_t it would ask for an enormous
// string.
std::string LineBreak(int spaces) {
    return "\n" + std::string(static_cast<std::size_t>(spaces > 0 ? spaces : 0), ' ');
}

void AppendLineBreak(xml::Node& element, int spaces) {
    element.appendChild(element.ownerDocument().createTextNode(LineBreak(spaces)));
}

} // namespace

Object::~Object() = default;

ObjectImpl::ObjectImpl() : name_("Object1") {}

// Copies the whole subtree. The copy also takes over the parent pointer, though it is not in that
// parent's child list. The same happens to each cloned child, which is why SetParent must then
// point it at this object.
ObjectImpl::ObjectImpl(const ObjectImpl& other)
    : Object(), name_(other.name_), parent_(other.parent_) {
    children_.reserve(other.children_.size());
    // An empty child pointer (which typed iteration skips) stays empty in the copy.
    for (const ObjectPtr& child : other.children_) {
        ObjectPtr copy = child ? child->Clone() : ObjectPtr();
        if (copy) {
            copy->SetParent(this);
        }
        children_.push_back(copy);
    }
}

// Others may still hold a child after this object is gone, so its link is cleared. The comparison
// spares a child that has since been given another parent.
ObjectImpl::~ObjectImpl() {
    for (const ObjectPtr& child : children_) {
        if (child && child->GetParent() == this) {
            child->SetParent(nullptr);
        }
    }
}

const std::string& ObjectImpl::GetName() const {
    return name_;
}

void ObjectImpl::SetName(const std::string& name) {
    name_ = name;
}

const Object* ObjectImpl::GetParent() const {
    return parent_;
}

Object* ObjectImpl::GetParent() {
    return parent_;
}

void ObjectImpl::SetParent(Object* parent) {
    parent_ = parent;
}

// The type number doubles as the number of the element's schema name, which WriteXml uses too.
std::string ObjectImpl::GetTypeName() const {
    return SchemaNameMap().name(GetType());
}

// Returns the first match in child order. MatchesName is virtual, so a child with a processor name
// may accept a text that differs from its own name.
Object::iterator ObjectImpl::FindChild(const std::string& name) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (*it && (*it)->MatchesName(name)) {
            return iterator(it, this);
        }
    }
    return end();
}

Object::const_iterator ObjectImpl::FindChild(const std::string& name) const {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (*it && (*it)->MatchesName(name)) {
            return const_iterator(it, this);
        }
    }
    return end();
}

// The position must come from this object, and iterators obtained earlier must not be used
// afterwards. A former parent's list is left as it is, so remove the child there first.
void ObjectImpl::InsertChild(iterator position, const ObjectPtr& child) {
    children_.insert(position.position(), child);
    if (child) {
        child->SetParent(this);
    }
}

void ObjectImpl::AddChild(const ObjectPtr& child) {
    children_.push_back(child);
    if (child) {
        child->SetParent(this);
    }
}

void ObjectImpl::RemoveLastChild() {
    if (children_.empty()) {
        return;
    }
    // Whoever still holds the child must not follow its parent pointer back into this object.
    if (children_.back() && children_.back()->GetParent() == this) {
        children_.back()->SetParent(nullptr);
    }
    children_.pop_back();
}

ObjectPtr ObjectImpl::RemoveChild(iterator position) {
    // Taken before the erase, which may drop the last other reference to the child. The position
    // must not be the end.
    ObjectPtr child = *position;
    children_.erase(position.position());
    if (child) {
        child->SetParent(nullptr);
    }
    return child;
}

// Empty child pointers are counted too.
unsigned ObjectImpl::GetChildCount() const {
    return static_cast<unsigned>(children_.size());
}

bool ObjectImpl::HasNoChildren() const {
    return children_.empty();
}

void ObjectImpl::RemoveAllChildren() {
    for (const ObjectPtr& child : children_) {
        if (child && child->GetParent() == this) {
            child->SetParent(nullptr);
        }
    }
    children_.clear();
}

Object::iterator ObjectImpl::begin() {
    return iterator(children_.begin(), this);
}

Object::iterator ObjectImpl::end() {
    return iterator(children_.end(), this);
}

Object::const_iterator ObjectImpl::begin() const {
    return const_iterator(children_.begin(), this);
}

Object::const_iterator ObjectImpl::end() const {
    return const_iterator(children_.end(), this);
}

// The list must not be empty, as front() of an empty container is undefined; the result is null if
// the first pointer is empty.
Object* ObjectImpl::front() {
    return children_.front().get();
}

const Object* ObjectImpl::front() const {
    return children_.front().get();
}

Object* ObjectImpl::back() {
    return children_.back().get();
}

const Object* ObjectImpl::back() const {
    return children_.back().get();
}

bool ObjectImpl::MatchesName(const std::string& name) const {
    return name == name_;
}

void ObjectImpl::ValidateName(const Object*, const std::string&) const {}

// The parent is the intended one, and null skips the duplicate check. Finding this object itself
// is no clash, so an object may keep its name.
void ObjectImpl::ValidatePlainName(const Object* parent, const std::string& name) const {
    if (name.empty()) {
        throw NameError(kEmptyName);
    }
    if (parent != nullptr) {
        const Object::const_iterator found = parent->FindChild(name);
        if (found != parent->end() && found->get() != this) {
            throw NameError(kNameExists);
        }
    }
}

// The order matters: the empty check makes name[0] meaningful, and the digit check comes before
// the pattern so that "0ctl" and "a-b" raise different errors. A name such as "1-b" reports only
// its digit, so a repaired name needs another check.
void ObjectImpl::ValidateIdentifier(const Object* parent, const std::string& name) const {
    ValidatePlainName(parent, name);
    if (name[0] >= '0' && name[0] <= '9') {
        throw NameNumericError(kNameNumeric);
    }
    if (!zel::regex_match(name, IdentifierExpression())) {
        throw NameInvalidChars(std::string("The name must match the regular expression ") +
                               kNamePattern);
    }
}

bool ObjectImpl::WritesName() const {
    return true;
}

bool ObjectImpl::ClosesLine() const {
    return true;
}

// Writes parameters, then children, then the trailer. For an object at indent 0, child elements
// and a description start at column 2 and the end tag returns to column 0. Empty child pointers
// are skipped.
void ObjectImpl::WriteXml(xml::Node& parent, int indent) const {
    xml::Node& element = parent.ownerDocument().createElement(GetType());
    if (WritesName()) {
        element.setAttribute(schema::kName, name_);
    }
    AppendLineBreak(parent, indent);
    parent.appendChild(element);
    WriteParameters(element, indent + 1);
    for (const ObjectPtr& child : children_) {
        if (child) {
            child->WriteXml(element, indent + 2);
        }
    }
    WriteTrailer(element, indent + 1);
    // An element with no content gets no line break, so it stays empty.
    if (ClosesLine() && element.hasChildNodes()) {
        AppendLineBreak(element, indent);
    }
}

void ObjectImpl::WriteParameters(xml::Node&, int) const {}

void ObjectImpl::WriteTrailer(xml::Node&, int) const {}

ObjectWithDescription::ObjectWithDescription() = default;
ObjectWithDescription::ObjectWithDescription(const ObjectWithDescription& other) = default;
ObjectWithDescription::~ObjectWithDescription() = default;

void ObjectWithDescription::WriteTrailer(xml::Node& element, int indent) const {
    if (!description.empty()) {
        WriteTextParameter(element, schema::kDescription, indent + 1, description);
    }
}

ObjectWithProcessorName::ObjectWithProcessorName() = default;
ObjectWithProcessorName::ObjectWithProcessorName(const ObjectWithProcessorName& other) = default;
ObjectWithProcessorName::~ObjectWithProcessorName() = default;

// The object's own name is the pattern and the argument is the name tested against it, so the two
// cannot be swapped.
bool ObjectWithProcessorName::MatchesName(const std::string& name) const {
    return ProcessorName(GetName()).Matches(name);
}

// Constructing the ProcessorName is the whole check. The parent is ignored, so siblings may carry
// the same name.
void ObjectWithProcessorName::ValidateName(const Object*, const std::string& name) const {
    ProcessorName checked(name);
}

// Empty text still writes the element, but without a child node, which ParameterText reads back as
// empty.
void WriteTextParameter(xml::Node& element, std::int32_t nameNumber, int spaces,
                        const std::string& text) {
    xml::Document& document = element.ownerDocument();
    AppendLineBreak(element, spaces);
    xml::Node& parameter = document.createElement(nameNumber);
    if (!text.empty()) {
        parameter.appendChild(document.createTextNode(text));
    }
    element.appendChild(parameter);
}

// The element's presence is the whole value, so callers must skip the call to leave a flag unset.
void WriteFlagParameter(xml::Node& element, std::int32_t nameNumber, int spaces) {
    AppendLineBreak(element, spaces);
    element.appendChild(element.ownerDocument().createElement(nameNumber));
}

} // namespace bsp
