// The file methods of XQtiny: target memory saved to, loaded from and compared with headerless
// binary files.

#include "scripting/xqtiny/xqtiny.h"

#include "scripting/xqtiny/memory_arguments.h"
#include "scripting/xqtiny/memory_files.h"
#include "scripting/xqtiny/typed_memory.h"
#include "scripting/xqtiny/xqtiny_impl.h"

namespace Scripting {

namespace {

// The whole file.
constexpr std::uint32_t whole_file = 0xFFFFFFFFu;

struct FileContext {
    boost::shared_ptr<XQtinyImpl> impl;
    TargetSelection selection;
    TargetAddress address;
    std::int32_t memoryType;
};

// The element size is checked first, so a bad one touches neither the file nor the target.
template <class Visit>
decltype(auto) WithFileContext(const XQtiny& tiny, const Any& address, int elementSize,
                               const Any& memoryType, Visit&& visit) {
    const boost::shared_ptr<XQtinyImpl> impl = tiny.GetImpl();
    return WithElementType(elementSize, [&](auto element) {
        FileContext c{impl, tiny.Selection(), {}, MemoryTypeFromAny(memoryType)};
        c.address = MemoryAddress(*impl, c.selection, address);
        return visit(element, c);
    });
}

} // namespace

bool XQtiny::SaveBinaryFile(const std::string& fileName, const Any& address, std::uint32_t length) {
    return SaveBinaryFile(fileName, address, length, default_element_size, Any());
}

bool XQtiny::SaveBinaryFile(const std::string& fileName, const Any& address, std::uint32_t length,
                            int elementSize) {
    return SaveBinaryFile(fileName, address, length, elementSize, Any());
}

bool XQtiny::SaveBinaryFile(const std::string& fileName, const Any& address, std::uint32_t length,
                            int elementSize, const Any& memoryType) {
    return WithFileContext(*this, address, elementSize, memoryType,
                           [&](auto element, const FileContext& c) {
                               using T = decltype(element);
                               return SaveMemoryFile<T>(*c.impl, c.selection, fileName, c.address,
                                                        length, c.memoryType, ActiveAsid());
                           });
}

bool XQtiny::LoadBinaryFile(const std::string& fileName, const Any& address) {
    return LoadBinaryFile(fileName, address, whole_file, default_element_size, Any());
}

bool XQtiny::LoadBinaryFile(const std::string& fileName, const Any& address, std::uint32_t length) {
    return LoadBinaryFile(fileName, address, length, default_element_size, Any());
}

bool XQtiny::LoadBinaryFile(const std::string& fileName, const Any& address, std::uint32_t length,
                            int elementSize) {
    return LoadBinaryFile(fileName, address, length, elementSize, Any());
}

bool XQtiny::LoadBinaryFile(const std::string& fileName, const Any& address, std::uint32_t length,
                            int elementSize, const Any& memoryType) {
    return WithFileContext(
        *this, address, elementSize, memoryType, [&](auto element, const FileContext& c) {
            using T = decltype(element);
            WriteMemoryElements(*c.impl, c.selection, c.address,
                                ReadMemoryFile<T>(fileName, length), c.memoryType, ActiveAsid());
            return true;
        });
}

bool XQtiny::CheckFile(const std::string& fileName, const Any& address) {
    return CheckFile(fileName, address, whole_file, default_element_size, Any());
}

bool XQtiny::CheckFile(const std::string& fileName, const Any& address, std::uint32_t length) {
    return CheckFile(fileName, address, length, default_element_size, Any());
}

bool XQtiny::CheckFile(const std::string& fileName, const Any& address, std::uint32_t length,
                       int elementSize) {
    return CheckFile(fileName, address, length, elementSize, Any());
}

bool XQtiny::CheckFile(const std::string& fileName, const Any& address, std::uint32_t length,
                       int elementSize, const Any& memoryType) {
    return WithFileContext(
        *this, address, elementSize, memoryType, [&](auto element, const FileContext& c) {
            using T = decltype(element);
            const std::vector<T> expected = ReadMemoryFile<T>(fileName, length);
            return ReadMemoryElements<T>(*c.impl, c.selection, c.address,
                                         static_cast<std::uint32_t>(expected.size()), c.memoryType,
                                         ActiveAsid()) == expected;
        });
}

} // namespace Scripting
