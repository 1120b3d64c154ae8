#pragma once

// Test-only functions of script_values_probe that only a Java caller needs: a Java method is
// reached by the JNI signature it was announced with, and callback descriptions ({object,
// "name", ...} or {object, Method, ...}) are called through the language support of the value.

#include "scripting/values/any.h"

#include <string>

namespace script_values_probe {

// Announces the method with its JNI signature; false when the object has no such method.
bool HasJavaMethod(const Scripting::Any& object, const std::string& name,
                   const std::string& signature);
// Calls the callback description with the arguments, on the calling thread or on a library
// thread; a failure on the library thread is raised here.
Scripting::Any CallDescription(const Scripting::Any& description, const Scripting::Any& arguments);
Scripting::Any CallDescriptionOnWorker(const Scripting::Any& description,
                                       const Scripting::Any& arguments);
// Calls the method `times` times on the calling thread inside this one call from the script, and
// returns the last result.
Scripting::Any CallHere(const Scripting::Any& object, const std::string& method,
                        const Scripting::Any& arguments, int times);
// Reads the value's element `times` times on the calling thread; returns the last one.
Scripting::Any ReadElementRepeatedly(const Scripting::Any& value, int index, int times);

// Element `index` of the value converted to the typed list of the element type, read in the
// library: a native integer of that width and signedness.
Scripting::Any TypedElement(const Scripting::Any& value, int element_type, int index);
// Native values a Java caller cannot make directly: a mapping of texts to values from a list of
// (key, value) pairs, a list of texts, a text of the given bytes, and the bytes of a text.
Scripting::Any MappingOf(const Scripting::Any& pairs);
Scripting::Any TextListOf(const Scripting::Any& texts);
std::string TextOfBytes(const Scripting::Any& bytes);
Scripting::Any BytesOfText(const std::string& text);

} // namespace script_values_probe
