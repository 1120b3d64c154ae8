#pragma once

// Test-only functions of the module script_values_probe: they take and give script values so that
// a script can watch its values cross into the library and back, raise each library exception,
// and have library threads reach its objects.

#include "scripting/values/any.h"

#include <string>

namespace script_values_probe {

// The value as it arrived, sent back.
Scripting::Any Echo(const Scripting::Any& value);
// What the library saw: the type word, its text, the value text and the parameter name.
unsigned int TypeWord(const Scripting::Any& value);
std::string TypeText(const Scripting::Any& value);
std::string Text(const Scripting::Any& value);
std::string ParameterName(const Scripting::Any& value);
// A native copy, containers and blobs included, read through the value's language support.
Scripting::Any Native(const Scripting::Any& value);

// The elements written as a packed list, as the library writes its long result lists: ints (0 to
// 2^64 - 1) as unsigned 32-bit numbers or, past that, 64-bit ones; texts; bytes, and lists of
// 8-bit numbers, as bytes; a list of texts only as a list of texts; any other list as a list of
// values. Its chunks are small, so that elements move from one to the next.
Scripting::Any Packed(const Scripting::Any& elements);
// The same list made in parts of partSize elements on a thread of its own, as long listings are;
// with failingPart not negative, making that part fails with the library's Error "part <n> could
// not be made" instead.
Scripting::Any PackedInParts(const Scripting::Any& elements, int partSize, int failingPart);

// The conversions of the value layer.
long long ToInteger(const Scripting::Any& value);
unsigned long long ToUnsigned(const Scripting::Any& value);
double ToDouble(const Scripting::Any& value);
Scripting::Any ToLargeInt(const Scripting::Any& value);
bool ToBool(const Scripting::Any& value);

// Element and member access.
unsigned int Size(const Scripting::Any& value);
Scripting::Any Element(const Scripting::Any& value, int index);
void SetElement(const Scripting::Any& value, int index, const Scripting::Any& element);
// The (key, value) pairs as a list of two-element lists.
Scripting::Any Items(const Scripting::Any& value);
bool HasMethod(const Scripting::Any& object, const std::string& name);
Scripting::Any CallObject(const Scripting::Any& callable, const Scripting::Any& arguments);
Scripting::Any CallMethod(const Scripting::Any& object, const std::string& method,
                          const Scripting::Any& arguments);
Scripting::Any GetAttribute(const Scripting::Any& object, const std::string& name);
void SetAttribute(const Scripting::Any& object, const std::string& name,
                  const Scripting::Any& value);

// Calls the callable and returns the text (what()) of the library exception it fails with, or
// the empty text when it succeeds.
std::string FailureText(const Scripting::Any& callable, const Scripting::Any& arguments);
// The mapping as the library's own map of texts to texts.
Scripting::Any TextMap(const Scripting::Any& mapping);

// Calls the method `times` times on a library thread and returns the results as a list; a
// failure there is raised here.
Scripting::Any CallOnWorker(const Scripting::Any& object, const std::string& method,
                            const Scripting::Any& arguments, int times);
// Keeps a copy of the value, or of its blob, until DropOnWorker drops it on a library thread.
void Keep(const Scripting::Any& value);
void KeepBlob(const Scripting::Any& value);
// The bytes of the kept blob.
Scripting::Any KeptBlob();
void DropOnWorker();

// Text parameters and results.
std::string EchoText(const std::string& text);
unsigned int TextLength(const std::string& text);

// Binary stream form and typed element blocks.
Scripting::Any ToBinary(const Scripting::Any& value);
Scripting::Any FromBinary(const std::string& bytes);
Scripting::Any Block(const Scripting::Any& value, int element_type);
Scripting::Any List(const std::string& bytes, int element_type);
// The list made from the value's block: into a typed vector and back.
Scripting::Any RoundTrip(const Scripting::Any& value, int element_type);
// The same with the value's interpreter lock held throughout, instead of taken per element.
Scripting::Any RoundTripUnderGuard(const Scripting::Any& value, int element_type);

// Raises the library exception of that class name (every class of the family, with the message
// and argument name where the class takes them).
void Raise(const std::string& class_name, const std::string& message,
           const std::string& argument_name);
// Raises the probe protocol error of that category and code.
void RaiseProtocol(int category, int code, const std::string& detail);
void RaiseOutOfRange(const std::string& message);
void RaiseStandard(const std::string& message);
void RaiseUnknown();
// An interpreter failure that set no error.
void RaiseWithoutPythonError();

} // namespace script_values_probe
