#pragma once

// Reading board description files into bsp:: object trees. A load reads one document top-down:
// object elements become objects, every other child node is a parameter of the enclosing
// object. A bad name or parameter leaves out that object (with a warning) and the load goes on;
// XML errors, a cancelled load and error-level messages fail the whole load.

#include "bsp/model/elements.h"
#include "foundation/log/logger.h"
#include "foundation/numbers/integer_variant.h"
#include "xml/types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace bsp {

// The word that every load of this system stores in the document's kind.
constexpr std::uint32_t default_document_kind = 4;

// The names of the two values that a single-bit field gets.
namespace set_clear_names {
extern const char* const set;
extern const char* const clear;
} // namespace set_clear_names

// Loads one document from a stream; path names the document (backslashes become slashes) and
// its directory. Throws LoadError or LoadAborted.
boost::shared_ptr<Doc> LoadDocument(const std::string& path, std::istream& in,
                                    zel::progress& progress, std::uint32_t kind);
boost::shared_ptr<Doc> LoadDocumentFile(const std::string& path, zel::progress& progress);
boost::shared_ptr<Doc> LoadDocumentText(const std::string& text, const std::string& name,
                                        zel::progress& progress, std::uint32_t kind);
boost::shared_ptr<Doc> LoadDocumentText(const std::string& text, const std::string& name,
                                        std::uint32_t kind);

// Validates name for object under parent and gives it to the object. A name beginning with a
// digit gets a "_" in front; characters outside [a-zA-Z_0-9] become "_" (with a warning). A
// name still refused throws the NameError.
void NameNewObject(Object& parent, Object& object, const std::string& name,
                   const xml::Location& position, zel::logger& report);

// Renames the first value of the format that answers to old_name; a refused new name warns and
// keeps the old one.
void RenameValue(Object& format, const std::string& old_name, const std::string& new_name,
                 const xml::Location& position, zel::logger& report);

// A new value object named name (no validation) holding value.
boost::shared_ptr<Value> MakeValue(const std::string& name, const integer_variant& value);

// The JTAG id that the SoC's "jtag_id" setting gives; 0 without one.
std::uint32_t SocJtagId(const SoC& soc);

// The (name, value) pairs of the object's Setting children in order.
std::vector<std::pair<std::string, std::string>> SettingsAsPairs(const Object& object);

} // namespace bsp
