#include "xml/dom_exception.h"

namespace xml {

namespace {

std::string exception_text(const std::string& message, const std::string& name) {
    return message.empty() ? name : name + " : " + message;
}

} // namespace

DOMException::DOMException(const std::string& message, const Location& location, std::int32_t code,
                           const std::string& name)
    : std::runtime_error(exception_text(message, name)), location_(location), code_(code),
      name_(name) {}

DOMException::~DOMException() = default;

namespace exceptions {

#define XML_DOM_EXCEPTION(Class, code)                                                             \
    Class::Class(const std::string& message, const Location& location)                             \
        : DOMException(message, location, code, #Class) {}                                         \
    Class::~Class() = default;

XML_DOM_EXCEPTION(InvalidCharacterErr, INVALID_CHARACTER_ERR)
XML_DOM_EXCEPTION(NoModificationAllowedErr, NO_MODIFICATION_ALLOWED_ERR)
XML_DOM_EXCEPTION(NotFoundErr, NOT_FOUND_ERR)
XML_DOM_EXCEPTION(NotSupportedErr, NOT_SUPPORTED_ERR)
XML_DOM_EXCEPTION(InuseAttributeErr, INUSE_ATTRIBUTE_ERR)
XML_DOM_EXCEPTION(SyntaxErr, SYNTAX_ERR)
XML_DOM_EXCEPTION(InvalidAccessErr, INVALID_ACCESS_ERR)
XML_DOM_EXCEPTION(BadDocument, IMPLEMENTATION_SPECIFIC_ERR)
XML_DOM_EXCEPTION(NullObject, ZEL_NULL_OBJECT_ERR)
XML_DOM_EXCEPTION(LoadAborted, ZEL_LOAD_ABORTER_ERR)
XML_DOM_EXCEPTION(NodeIdNotRegistered, ZEL_NODE_ID_NOT_REGISTERED_ERR)
XML_DOM_EXCEPTION(NodeIdAlreadyRegistered, ZEL_NODE_ID_ALREADY_REGISTERED_ERR)

#undef XML_DOM_EXCEPTION

} // namespace exceptions

namespace common {

malformed_attribute::malformed_attribute(const std::string& message)
    : exceptions::SyntaxErr(message, Location{}) {}

malformed_attribute::~malformed_attribute() = default;

} // namespace common

} // namespace xml
