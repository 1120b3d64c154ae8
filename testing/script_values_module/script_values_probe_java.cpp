#include "testing/script_values_module/script_values_probe_java.h"

#include "testing/script_values_module/on_worker.h"

#include "scripting/values/element_list.h"
#include "scripting/values/lang_support.h"

#include <cstdint>
#include <exception>
#include <map>
#include <thread>
#include <vector>

namespace script_values_probe {

using Scripting::Any;

bool HasJavaMethod(const Any& object, const std::string& name, const std::string& signature) {
    return object.has_method(name, signature);
}

Any CallDescription(const Any& description, const Any& arguments) {
    return description.lang()->call(description, arguments);
}

Any CallDescriptionOnWorker(const Any& description, const Any& arguments) {
    Any result;
    on_worker([&]() { result = CallDescription(description, arguments); });
    return result;
}

Any CallHere(const Any& object, const std::string& method, const Any& arguments, int times) {
    Any last;
    for (int i = 0; i < times; ++i) {
        last = object.call_method(method, arguments);
    }
    return last;
}

Any ReadElementRepeatedly(const Any& value, int index, int times) {
    Any last;
    for (int i = 0; i < times; ++i) {
        last = value.get_element(index);
    }
    return last;
}

Any TypedElement(const Any& value, int element_type, int index) {
    const std::string block = Scripting::MemoryBlockFromList(value, element_type);
    const std::uint32_t count =
        static_cast<std::uint32_t>(block.size() / Scripting::ElementTypeSize(element_type));
    return Scripting::ListFromMemoryBlock(block.data(), count, element_type).get_element(index);
}

Any MappingOf(const Any& pairs) {
    std::map<std::string, Any> entries;
    for (const Any& pair : pairs.ToVector()) {
        entries[pair.get_element(0).to_string()] = pair.get_element(1);
    }
    return Any(entries);
}

Any TextListOf(const Any& texts) {
    return Any(texts.ToStringVector());
}

std::string TextOfBytes(const Any& bytes) {
    const std::vector<std::uint8_t> raw = bytes.ToUInt8Vector();
    return std::string(raw.begin(), raw.end());
}

Any BytesOfText(const std::string& text) {
    return Any(std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace script_values_probe
