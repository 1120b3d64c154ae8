/*
 * Lets a script hand values to the native side and look at what comes back. Many functions forward
 * to a single operation of Any; others pack a value into a PackedList, rebuild it from native
 * parts, or take it through a binary stream or a memory block. Keep, KeepBlob, KeptBlob and
 * DropOnWorker share one kept value and one kept blob, which outlive the call that stored them.
 * The Raise functions each throw a different sort of exception, so that the caller can see how it
 * arrives in the script.
 */
#include "testing/script_values_module/script_values_probe.h"

#include "testing/script_values_module/on_worker.h"

#include "protocol/errors/error.h"
#include "scripting/values/element_list.h"
#include "scripting/values/packed_list.h"
#include "scripting/values/python_support.h"
#include "scripting/values/script_error.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace script_values_probe {

using Scripting::Any;

namespace {

// Guards both kept_value and kept_blob. Holders keep it for short copies, moves and swaps.
std::mutex kept_mutex;
Any kept_value;
Scripting::Blob kept_blob;

// Adds exactly one entry to the list for each value, or throws. The nested case relies on this,
// since it announces its element count before packing the elements.
void Pack(Scripting::PackedList& list, const Any& value) {
    switch (value.kind()) {
    case Scripting::kind_integer: {
        const std::uint64_t number = value.to_unsigned();
        // The smallest width that holds the number is chosen: 4294967295 goes in as 32 bits,
        // 4294967296 as 64.
        if (number <= 0xFFFFFFFFu) {
            list.add_uint32(static_cast<std::uint32_t>(number));
        } else {
            list.add_uint64(number);
        }
        return;
    }
    case Scripting::kind_string:
        list.add_text(value.to_string());
        return;
    case Scripting::kind_blob: {
        const Scripting::Blob blob = value.to_blob();
        list.add_bytes(reinterpret_cast<const std::uint8_t*>(blob.begin()), blob.size);
        return;
    }
    case Scripting::kind_list: {
        // A list of 8-bit numbers (a Java byte[]) is bytes too.
        const std::uint32_t low = value.type() & 0xFFFFu & ~Scripting::type_bits::signed_flag;
        if (low == (Scripting::any_list_uint8 & 0xFFFFu)) {
            const std::vector<std::uint8_t> bytes = value.ToUInt8Vector();
            list.add_bytes(bytes.data(), bytes.size());
            return;
        }
        const std::vector<Any> elements = value.ToVector();
        // Starts false for an empty list, which would otherwise count as all texts; it is packed
        // as a value list of zero elements instead. One element that is not a string is enough to
        // turn the flag off.
        bool texts = !elements.empty();
        for (const Any& element : elements) {
            texts = texts && element.kind() == Scripting::kind_string;
        }
        if (texts) {
            list.add_texts(value.ToStringVector());
            return;
        }
        // The count comes first and the elements follow through recursion. [1, [2, "a"]] gives
        // begin_values(2), the number 1, begin_values(2), the number 2 and the text "a".
        list.begin_values(static_cast<std::uint32_t>(elements.size()));
        for (const Any& element : elements) {
            Pack(list, element);
        }
        return;
    }
    default:
        throw Scripting::InvalidArgError("Packed takes ints, texts, bytes and lists", value.name());
    }
}

// Gives every exception class that is built from a message and an argument name the same plain
// function signature, so that Raise can keep them in one table.
template <class E>
[[noreturn]] void raise_with(const std::string& message, const std::string& argument_name) {
    throw E(message, argument_name);
}

} // namespace

Any Echo(const Any& value) {
    return value;
}

Any Packed(const Any& elements) {
    const auto list = std::make_shared<Scripting::PackedList>();
    list->reserve(0, 0);
    for (const Any& element : elements.ToVector()) {
        Pack(*list, element);
    }
    return Scripting::MakePackedList(list);
}

// Makes the list from a callback that fills one part per call and answers whether elements remain.
// Five elements with partSize 2 give parts of 2, 2 and 1, with the answers true, true and false.
// An empty list gives one empty part and false.
Any PackedInParts(const Any& elements, int partSize, int failingPart) {
    // A part of no elements would never move the position forward, so the callback would go on
    // answering that more is to come.
    if (partSize <= 0) {
        throw Scripting::InvalidArgError("partSize must be positive", "partSize");
    }
    // Packed here, whole: the parts are made on another thread, which may not touch script
    // objects; there each element is read back as a native value and packed again.
    const auto whole = std::make_shared<Scripting::PackedList>();
    for (const Any& element : elements.ToVector()) {
        Pack(*whole, element);
    }
    // The position and the part count live on the heap because the callback outlives this
    // function, and copies of the callback must go on from the same place.
    auto next = std::make_shared<std::size_t>(0);
    auto made = std::make_shared<int>(0);
    return Scripting::MakePackedList(Scripting::PackedList::MakeInParts(
        [whole, next, made, partSize, failingPart](Scripting::PackedList& part) {
            // Parts count from 0 and the test comes before the increment: failingPart 1 lets the
            // first part through and fails the second. A negative number matches no part, so none
            // fails.
            if (*made == failingPart) {
                Scripting::ThrowError("part " + std::to_string(failingPart) + " could not be made");
            }
            ++*made;
            part.reserve(0, 0);
            for (int i = 0; i < partSize && *next < whole->size(); ++i) {
                Pack(part, whole->element((*next)++));
            }
            return *next < whole->size();
        }));
}

unsigned int TypeWord(const Any& value) {
    return value.type();
}

std::string TypeText(const Any& value) {
    return Scripting::type_text(value.type());
}

std::string Text(const Any& value) {
    return Scripting::to_text(value);
}

std::string ParameterName(const Any& value) {
    return value.name();
}

// Rebuilds the value from native parts, going down through lists and mappings. An object has no
// native form here and is answered as it is.
Any Native(const Any& value) {
    switch (value.kind()) {
    case Scripting::kind_list: {
        std::vector<Any> elements;
        const std::uint32_t count = value.size();
        for (std::uint32_t i = 0; i < count; ++i) {
            elements.push_back(Native(value.get_element(static_cast<std::int32_t>(i))));
        }
        return Any(elements);
    }
    case Scripting::kind_mapping: {
        std::map<std::string, Any> entries;
        for (const auto& item : value.items()) {
            // Keys become text, and std::map sorts by it, so the mapping's own order is not kept.
            // Of two keys with the same text the later item's value stays.
            entries[item.first.to_string()] = Native(item.second);
        }
        return Any(entries);
    }
    case Scripting::kind_blob: {
        const Scripting::Blob blob = value.to_blob();
        // The bytes are copied, so the result does not depend on the memory of the source's blob.
        return Any(Scripting::Blob::copy_of(blob.begin(), blob.size));
    }
    case Scripting::kind_object:
        return value;
    default:
        return value.to_native();
    }
}

long long ToInteger(const Any& value) {
    return value.ToInteger();
}
unsigned long long ToUnsigned(const Any& value) {
    return value.to_unsigned();
}
double ToDouble(const Any& value) {
    return value.to_double();
}
Any ToLargeInt(const Any& value) {
    return Any(value.to_large_int());
}
bool ToBool(const Any& value) {
    return value.to_bool();
}

unsigned int Size(const Any& value) {
    return value.size();
}

Any Element(const Any& value, int index) {
    // The index is passed on unchanged, negative ones included; what it means is up to
    // get_element. SetElement does the same.
    return value.get_element(index);
}

void SetElement(const Any& value, int index, const Any& element) {
    value.set_element(index, element);
}

// Answers a list of two-element lists, key then value, in the order items() gives them and without
// turning the keys into text, unlike TextMap.
Any Items(const Any& value) {
    std::vector<Any> pairs;
    for (const auto& item : value.items()) {
        pairs.emplace_back(std::vector<Any>{item.first, item.second});
    }
    return Any(pairs);
}

bool HasMethod(const Any& object, const std::string& name) {
    return object.has_method(name, std::string());
}

Any CallObject(const Any& callable, const Any& arguments) {
    return callable.call_object(arguments);
}

Any CallMethod(const Any& object, const std::string& method, const Any& arguments) {
    return object.call_method(method, arguments);
}

Any GetAttribute(const Any& object, const std::string& name) {
    return object.get_attribute(name);
}

void SetAttribute(const Any& object, const std::string& name, const Any& value) {
    object.set_attribute(name, value);
}

// Answers the text of the exception, or empty text when the call went through. What the callable
// returns is dropped. Only exceptions derived from std::exception are caught; anything else goes
// on to the caller.
std::string FailureText(const Any& callable, const Any& arguments) {
    try {
        callable.call_object(arguments);
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

Any TextMap(const Any& mapping) {
    std::map<std::string, std::string> texts;
    for (const auto& item : mapping.items()) {
        texts[item.first.to_string()] = item.second.to_string();
    }
    return Any(texts);
}

// Uses the script's object itself on the worker, not a native copy. The references stay valid
// because on_worker joins before it returns. If one call throws, the results gathered so far are
// lost and the exception is raised here; with times at zero or below the answer is an empty list.
Any CallOnWorker(const Any& object, const std::string& method, const Any& arguments, int times) {
    std::vector<Any> results;
    on_worker([&]() {
        for (int i = 0; i < times; ++i) {
            results.push_back(object.call_method(method, arguments));
        }
    });
    return Any(results);
}

void Keep(const Any& value) {
    std::lock_guard<std::mutex> lock(kept_mutex);
    kept_value = value;
}

void KeepBlob(const Any& value) {
    // Converted before the lock is taken, so the mutex is not held during the conversion, and a
    // conversion that throws leaves the earlier blob in place.
    Scripting::Blob blob = value.to_blob();
    std::lock_guard<std::mutex> lock(kept_mutex);
    kept_blob = std::move(blob);
}

Any KeptBlob() {
    std::lock_guard<std::mutex> lock(kept_mutex);
    // Copied while the lock is held, since DropOnWorker or KeepBlob could otherwise replace the
    // blob in the middle of the copy.
    return Any(Scripting::Blob::copy_of(kept_blob.begin(), kept_blob.size));
}

void DropOnWorker() {
    on_worker([]() {
        // Declared outside the locked block, so the swapped-out contents are destroyed on this
        // worker thread after the mutex is free again. Releasing a value may run code of its own,
        // which should not happen under the lock.
        Any value;
        Scripting::Blob blob;
        {
            std::lock_guard<std::mutex> lock(kept_mutex);
            std::swap(value, kept_value);
            std::swap(blob, kept_blob);
        }
    });
}

std::string EchoText(const std::string& text) {
    return text;
}

unsigned int TextLength(const std::string& text) {
    // Counts the bytes of the string, not its characters: an accented letter that UTF-8 stores in
    // two bytes counts as 2.
    return static_cast<unsigned int>(text.size());
}

Any ToBinary(const Any& value) {
    std::ostringstream out;
    Scripting::write_binary(out, value);
    const std::string bytes = out.str();
    // Answered as a blob, with its length given, because the stream may hold zero bytes and need
    // not be valid text.
    return Any(Scripting::Blob::copy_of(bytes.data(), bytes.size()));
}

Any FromBinary(const std::string& bytes) {
    std::istringstream in(bytes);
    return Scripting::read_binary(in);
}

Any Block(const Any& value, int element_type) {
    const std::string bytes = Scripting::MemoryBlockFromList(value, element_type);
    return Any(Scripting::Blob::copy_of(bytes.data(), bytes.size()));
}

Any List(const std::string& bytes, int element_type) {
    // Whole elements only: 10 bytes of a 4-byte element type give a count of 2, and the last two
    // bytes are not counted.
    const std::uint32_t count =
        static_cast<std::uint32_t>(bytes.size() / Scripting::ElementTypeSize(element_type));
    return Scripting::ListFromMemoryBlock(bytes.data(), count, element_type);
}

// Goes to bytes and back with the same element type, so a difference between the value and the
// answer comes from the conversion.
Any RoundTrip(const Any& value, int element_type) {
    return List(Scripting::MemoryBlockFromList(value, element_type), element_type);
}

Any RoundTripUnderGuard(const Any& value, int element_type) {
    // Named so that it lasts to the end of the function; an unnamed guard would be released at the
    // end of this statement. The whole round trip, both directions, runs with the guard already
    // held by this thread.
    const Scripting::ThreadGuard held = value.thread_guard();
    return RoundTrip(value, element_type);
}

void Raise(const std::string& class_name, const std::string& message,
           const std::string& argument_name) {
    using Thrower = void (*)(const std::string&, const std::string&);
    // Built once, on the first call. The last two entries are lambdas because their constructors
    // take fewer arguments: NoScriptSupport gets only the name, ThreadInvalidError nothing, and
    // the message is dropped for both.
    static const std::map<std::string, Thrower> throwers = {
        {"Error", raise_with<Scripting::Error>},
        {"BreakpointError", raise_with<Scripting::BreakpointError>},
        {"ExecutionStateError", raise_with<Scripting::ExecutionStateError>},
        {"InvalidArgError", raise_with<Scripting::InvalidArgError>},
        {"ArgumentNotSuppliedError", raise_with<Scripting::ArgumentNotSuppliedError>},
        {"CallBackError", raise_with<Scripting::CallBackError>},
        {"ExpressionEvaluationError", raise_with<Scripting::ExpressionEvaluationError>},
        {"InvalidConversion", raise_with<Scripting::InvalidConversion>},
        {"NotAnELF", raise_with<Scripting::NotAnELF>},
        {"OperationCancelled", raise_with<Scripting::OperationCancelled>},
        {"ProfilerError", raise_with<Scripting::ProfilerError>},
        {"ProgramFileError", raise_with<Scripting::ProgramFileError>},
        {"TargetError", raise_with<Scripting::TargetError>},
        {"AssertionFailed", raise_with<Scripting::AssertionFailed>},
        {"CoreDisabled", raise_with<Scripting::CoreDisabled>},
        {"CoreOffline", raise_with<Scripting::CoreOffline>},
        {"FailedToConnectToProbe", raise_with<Scripting::FailedToConnectToProbe>},
        {"LoadProgramFileError", raise_with<Scripting::LoadProgramFileError>},
        {"LoadProgramFileNonFatalError", raise_with<Scripting::LoadProgramFileNonFatalError>},
        {"ResetOccurred", raise_with<Scripting::ResetOccurred>},
        {"TargetAlreadyConnected", raise_with<Scripting::TargetAlreadyConnected>},
        {"TargetDisconnected", raise_with<Scripting::TargetDisconnected>},
        {"TargetInvalid", raise_with<Scripting::TargetInvalid>},
        {"TargetNotFound", raise_with<Scripting::TargetNotFound>},
        {"UnrecoverableMemoryFault", raise_with<Scripting::UnrecoverableMemoryFault>},
        {"NoScriptSupport",
         [](const std::string&, const std::string& name) {
             throw Scripting::NoScriptSupport(name);
         }},
        {"ThreadInvalidError",
         [](const std::string&, const std::string&) { throw Scripting::ThreadInvalidError(); }},
    };
    const auto found = throwers.find(class_name);
    if (found == throwers.end()) {
        // A standard exception, so a misspelt class name does not look like one of the library's
        // own.
        throw std::invalid_argument("no library exception class " + class_name);
    }
    found->second(message, argument_name);
}

void RaiseProtocol(int category, int code, const std::string& detail) {
    // Both numbers are cut to 8 bits, so 257 arrives as 1 and -1 as 255.
    Nail::Error::RaiseCategoryCode(static_cast<std::uint8_t>(category),
                                   static_cast<std::uint8_t>(code), detail, 0);
}

// Differs from RaiseStandard in its base: std::out_of_range is a logic_error, so a handler for
// std::runtime_error does not catch it.
void RaiseOutOfRange(const std::string& message) {
    throw std::out_of_range(message);
}

void RaiseStandard(const std::string& message) {
    throw std::runtime_error(message);
}

void RaiseUnknown() {
    // An int is not derived from std::exception, so only a handler for int or a catch-all takes
    // it; FailureText would let it pass.
    throw 42;
}

void RaiseWithoutPythonError() {
    // Held while the Python error state is looked at, and released as the exception unwinds.
    // Nothing in this function sets a Python error first, which is the case being tried.
    const Scripting::ThreadGuard lock = Scripting::python_lang_support::instance().thread_guard();
    Scripting::throw_python_error();
}

} // namespace script_values_probe
