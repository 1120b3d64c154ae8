#pragma once

// Every error of the XML document model is one of these exceptions: a code (the DOM's where one
// fits, negative for the model's own conditions), a fixed name, a message and a location.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "xml/types.h"

namespace xml {

// The exception codes that scripts see as constants. Several name conditions that no exception
// of the model carries; they exist for scripts that compare against the DOM's numbers.
enum ExceptionCode : std::int32_t {
    INDEX_SIZE_ERR = 1,
    DOMSTRING_SIZE_ERR = 2,
    HIERARCHY_REQUEST_ERR = 3,
    WRONG_DOCUMENT_ERR = 4,
    INVALID_CHARACTER_ERR = 5,
    NO_DATA_ALLOWED_ERR = 6,
    NO_MODIFICATION_ALLOWED_ERR = 7,
    NOT_FOUND_ERR = 8,
    NOT_SUPPORTED_ERR = 9,
    INUSE_ATTRIBUTE_ERR = 10,
    INVALID_STATE_ERR = 11,
    SYNTAX_ERR = 12,
    INVALID_MODIFICATION_ERR = 13,
    NAMESPACE_ERR = 14,
    INVALID_ACCESS_ERR = 15,
    IMPLEMENTATION_SPECIFIC_ERR = -1,
    ZEL_NULL_OBJECT_ERR = -2,
    ZEL_LOAD_ABORTER_ERR = -3,
    ZEL_NO_DTD_SPECIFIED_ERR = -4,
    ZEL_NODE_ID_NOT_REGISTERED_ERR = -5,
    ZEL_NODE_ID_ALREADY_REGISTERED_ERR = -6,
};

class DOMException : public std::runtime_error {
public:
    // The text is the name, then " : " and the message when the message is not empty.
    DOMException(const std::string& message, const Location& location, std::int32_t code,
                 const std::string& name);
    DOMException(const DOMException&) = default;
    DOMException& operator=(const DOMException&) = default;
    ~DOMException() override;

    const Location& location() const { return location_; }
    std::int32_t code() const { return code_; }
    const std::string& name() const { return name_; }

private:
    Location location_;
    std::int32_t code_;
    std::string name_;
};

namespace exceptions {

#define XML_DOM_EXCEPTION(Class)                                                                   \
    class Class : public DOMException {                                                            \
    public:                                                                                        \
        Class(const std::string& message, const Location& location);                               \
        Class(const Class&) = default;                                                             \
        Class& operator=(const Class&) = default;                                                  \
        ~Class() override;                                                                         \
    };

XML_DOM_EXCEPTION(InvalidCharacterErr)
XML_DOM_EXCEPTION(NoModificationAllowedErr)
XML_DOM_EXCEPTION(NotFoundErr)
XML_DOM_EXCEPTION(NotSupportedErr)
XML_DOM_EXCEPTION(InuseAttributeErr)
XML_DOM_EXCEPTION(SyntaxErr)
XML_DOM_EXCEPTION(InvalidAccessErr)
XML_DOM_EXCEPTION(BadDocument)
XML_DOM_EXCEPTION(NullObject)
XML_DOM_EXCEPTION(LoadAborted)
XML_DOM_EXCEPTION(NodeIdNotRegistered)
XML_DOM_EXCEPTION(NodeIdAlreadyRegistered)

#undef XML_DOM_EXCEPTION

} // namespace exceptions

namespace common {

// A malformed attribute pair; it has no position of its own (the parser adds the tag's).
class malformed_attribute : public exceptions::SyntaxErr {
public:
    explicit malformed_attribute(const std::string& message);
    malformed_attribute(const malformed_attribute&) = default;
    malformed_attribute& operator=(const malformed_attribute&) = default;
    ~malformed_attribute() override;
};

} // namespace common

} // namespace xml
