#pragma once
// The object model of board descriptions: every board, SoC, core, module, register, bit field,
// memory and setting is an object with a name, a parent and ordered children. A tree is owned
// from its root down through shared pointers; the parent pointer never owns.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "foundation/log/logger.h"
#include "xml/node.h"

namespace bsp {

// The class of an object; also the element name number of that class in description files.
enum ObjectType : std::int32_t {
    kProcessorType = 0,
    kProcessorLinkType = 1,
    kModuleType = 2,
    kRegType = 3,
    kFormatType = 4,
    kValueType = 5,
    kDocType = 6,
    kMemoryBlockType = 7,
    kSharedMemoryType = 8,
    kMemoryTypeType = 9,
    kBoardType = 10,
    kSoCType = 11,
    kSoCLinkType = 12,
    kUserType = 13,
    kCoreInfoType = 14,
    kXQConfigurationType = 15,
    kSettingsType = 16,
    kSettingType = 17,
    kCoreIDType = 18,
};
constexpr std::int32_t kObjectTypeCount = 19;

class Object;
using ObjectPtr = boost::shared_ptr<Object>;
using ObjectList = std::vector<ObjectPtr>;

// A position among the children of one object, carrying that object so that a filtered
// iterator can find its end.
template <class Owner, class Position>
class BasicChildIterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = ObjectPtr;
    using difference_type = std::ptrdiff_t;
    using pointer = const ObjectPtr*;
    using reference = const ObjectPtr&;

    BasicChildIterator() = default;
    BasicChildIterator(Position position, Owner* owner) : position_(position), owner_(owner) {}
    // A mutable position converts to a read-only one.
    template <class O, class P>
    BasicChildIterator(const BasicChildIterator<O, P>& other)
        : position_(other.position()), owner_(other.owner()) {}

    reference operator*() const { return *position_; }
    pointer operator->() const { return &*position_; }
    BasicChildIterator& operator++() {
        ++position_;
        return *this;
    }
    BasicChildIterator operator++(int) {
        BasicChildIterator old = *this;
        ++position_;
        return old;
    }
    BasicChildIterator& operator--() {
        --position_;
        return *this;
    }
    BasicChildIterator operator--(int) {
        BasicChildIterator old = *this;
        --position_;
        return old;
    }
    friend bool operator==(const BasicChildIterator& a, const BasicChildIterator& b) {
        return a.position_ == b.position_;
    }
    friend bool operator!=(const BasicChildIterator& a, const BasicChildIterator& b) {
        return a.position_ != b.position_;
    }

    Position position() const { return position_; }
    Owner* owner() const { return owner_; }

private:
    Position position_{};
    Owner* owner_ = nullptr;
};

using ChildIterator = BasicChildIterator<Object, ObjectList::iterator>;
using ConstChildIterator = BasicChildIterator<const Object, ObjectList::const_iterator>;

// The interface of every object of the model.
class Object {
public:
    using iterator = ChildIterator;
    using const_iterator = ConstChildIterator;

    virtual ~Object();

    virtual const std::string& GetName() const = 0;
    // Assigns the name without validation (ValidateName is the caller's step).
    virtual void SetName(const std::string& name) = 0;
    virtual ObjectType GetType() const = 0;
    virtual const Object* GetParent() const = 0;
    virtual Object* GetParent() = 0;
    virtual void SetParent(Object* parent) = 0;
    // A deep copy whose subtree points only into itself; it keeps this object's parent pointer
    // although that parent does not list it.
    virtual ObjectPtr Clone() const = 0;
    // The shortest element name of the class in description files ("p", "r", "ioconfig").
    virtual std::string GetTypeName() const = 0;
    // The first child whose MatchesName accepts the name; end() when none.
    virtual iterator FindChild(const std::string& name) = 0;
    virtual const_iterator FindChild(const std::string& name) const = 0;
    virtual void InsertChild(iterator position, const ObjectPtr& child) = 0;
    virtual void AddChild(const ObjectPtr& child) = 0;
    // Drops the last child (nothing when there is none); the child's parent pointer is cleared.
    virtual void RemoveLastChild() = 0;
    // Takes the child out and returns it with a null parent.
    virtual ObjectPtr RemoveChild(iterator position) = 0;
    virtual unsigned GetChildCount() const = 0;
    virtual bool HasNoChildren() const = 0;
    virtual void RemoveAllChildren() = 0;
    virtual iterator begin() = 0;
    virtual iterator end() = 0;
    virtual const_iterator begin() const = 0;
    virtual const_iterator end() const = 0;
    // The first and last child; the object must have children.
    virtual Object* front() = 0;
    virtual const Object* front() const = 0;
    virtual Object* back() = 0;
    virtual const Object* back() const = 0;
    virtual bool MatchesName(const std::string& name) const = 0;
    // Throws NameError (or a refinement) when name may not name this object under parent.
    virtual void ValidateName(const Object* parent, const std::string& name) const = 0;
    // Writes this object and its subtree as an element appended to parent, its markup indented
    // by indent spaces.
    virtual void WriteXml(xml::Node& parent, int indent) const = 0;
    // Reads one child node of this object's element that does not create an object.
    virtual void ReadParameter(const xml::Node& node, zel::logger& report) = 0;
    // The class's own parameter elements, written before the children.
    virtual void WriteParameters(xml::Node& element, int indent) const = 0;
    // What follows the children (the description).
    virtual void WriteTrailer(xml::Node& element, int indent) const = 0;
    // Called once every child node of the object's element has been read.
    virtual void FinishLoad(const xml::Node& element, zel::logger& report) = 0;
};

// The common implementation: name, parent and children.
class ObjectImpl : public Object {
public:
    ObjectImpl();
    ObjectImpl(const ObjectImpl& other);
    ObjectImpl& operator=(const ObjectImpl&) = delete;
    // Children that other owners keep alive no longer point back at this object.
    ~ObjectImpl() override;

    const std::string& GetName() const override;
    void SetName(const std::string& name) override;
    const Object* GetParent() const override;
    Object* GetParent() override;
    void SetParent(Object* parent) override;
    std::string GetTypeName() const override;
    iterator FindChild(const std::string& name) override;
    const_iterator FindChild(const std::string& name) const override;
    void InsertChild(iterator position, const ObjectPtr& child) override;
    void AddChild(const ObjectPtr& child) override;
    void RemoveLastChild() override;
    ObjectPtr RemoveChild(iterator position) override;
    unsigned GetChildCount() const override;
    bool HasNoChildren() const override;
    void RemoveAllChildren() override;
    iterator begin() override;
    iterator end() override;
    const_iterator begin() const override;
    const_iterator end() const override;
    Object* front() override;
    const Object* front() const override;
    Object* back() override;
    const Object* back() const override;
    bool MatchesName(const std::string& name) const override;
    // No rule: every name is accepted. The classes give their own rules.
    void ValidateName(const Object* parent, const std::string& name) const override;
    void WriteXml(xml::Node& parent, int indent) const override;
    // Ignores the node; FinishLoad does nothing. Both are defined with the loader.
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteParameters(xml::Node& element, int indent) const override;
    void WriteTrailer(xml::Node& element, int indent) const override;
    void FinishLoad(const xml::Node& element, zel::logger& report) override;

    // Reads the child nodes of element into this object: object elements become children,
    // everything else goes to ReadParameter; then FinishLoad. Defined with the loader.
    void LoadChildren(const xml::Node& element, zel::logger& report);

protected:
    // The two switches of WriteXml: whether the element carries the name attribute, and whether
    // a line break precedes its end tag when it has content.
    virtual bool WritesName() const;
    virtual bool ClosesLine() const;

    // The naming rules the classes choose from.
    void ValidateIdentifier(const Object* parent, const std::string& name) const;
    void ValidatePlainName(const Object* parent, const std::string& name) const;

private:
    std::string name_;
    Object* parent_ = nullptr;
    ObjectList children_;
};

// Objects with a free-text description, written after their children.
class ObjectWithDescription : public ObjectImpl {
public:
    ObjectWithDescription();
    ObjectWithDescription(const ObjectWithDescription& other);
    ~ObjectWithDescription() override;

    // Reads the description, then hands other nodes to the class's own reader.
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteTrailer(xml::Node& element, int indent) const override;

    std::string description;
};

// Objects named by a processor name: a plain name compared without regard to case, or a
// /pattern/flags regular expression matched against the whole candidate.
class ObjectWithProcessorName : public ObjectImpl {
public:
    ObjectWithProcessorName();
    ObjectWithProcessorName(const ObjectWithProcessorName& other);
    ~ObjectWithProcessorName() override;

    bool MatchesName(const std::string& name) const override;
    void ValidateName(const Object* parent, const std::string& name) const override;
};

// Implements Clone for T by copying it.
template <class T, class Base>
class Cloneable : public Base {
public:
    Cloneable() = default;
    Cloneable(const Cloneable&) = default;
    ~Cloneable() override = default;
    ObjectPtr Clone() const override { return ObjectPtr(new T(static_cast<const T&>(*this))); }
};

// Iterates over the children of one object that are of class T (a dynamic type test); empty
// pointers are skipped. Base is ChildIterator or ConstChildIterator.
template <class T, class Base>
class TypedChildIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    TypedChildIterator() = default;
    explicit TypedChildIterator(Base position) : position_(position) { Advance(); }

    reference operator*() const { return dynamic_cast<T&>(**position_); }
    pointer operator->() const { return &**this; }
    // The child's own shared pointer.
    const ObjectPtr& shared() const { return *position_; }
    TypedChildIterator& operator++() {
        ++position_;
        Advance();
        return *this;
    }
    TypedChildIterator operator++(int) {
        TypedChildIterator old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const TypedChildIterator& a, const TypedChildIterator& b) {
        return a.position_ == b.position_;
    }
    friend bool operator!=(const TypedChildIterator& a, const TypedChildIterator& b) {
        return a.position_ != b.position_;
    }
    Base base() const { return position_; }

private:
    void Advance() {
        const Base end = position_.owner()->end();
        while (position_ != end && dynamic_cast<T*>(position_->get()) == nullptr) {
            ++position_;
        }
    }

    Base position_;
};

// The children of class T of one object, for range-for loops.
template <class T, class Owner, class Base>
class TypedChildRange {
public:
    explicit TypedChildRange(Owner& owner) : owner_(owner) {}
    TypedChildIterator<T, Base> begin() const {
        return TypedChildIterator<T, Base>(owner_.begin());
    }
    TypedChildIterator<T, Base> end() const { return TypedChildIterator<T, Base>(owner_.end()); }

private:
    Owner& owner_;
};

template <class T>
TypedChildRange<T, Object, ChildIterator> ChildrenOfType(Object& owner) {
    return TypedChildRange<T, Object, ChildIterator>(owner);
}
template <class T>
TypedChildRange<const T, const Object, ConstChildIterator> ChildrenOfType(const Object& owner) {
    return TypedChildRange<const T, const Object, ConstChildIterator>(owner);
}

// Parameter elements: a line break and spaces, then an element of the given name number with
// the text (no content when it is empty), or an empty flag element.
void WriteTextParameter(xml::Node& element, std::int32_t nameNumber, int spaces,
                        const std::string& text);
void WriteFlagParameter(xml::Node& element, std::int32_t nameNumber, int spaces);

} // namespace bsp
