#pragma once

// The file system through which package files are read: the host's file operations, plus a
// cache of loaded description documents that serves a file again until its time stamp changes.
// Built-in descriptions are expanded and parsed once and never reloaded. Shared by the targets
// and used under their serialisation: it takes no lock.

#include "bsp/model/elements.h"
#include "foundation/log/logger.h"
#include "foundation/os/file_system.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace bsp {

class BspFileSystem : public virtual file_ops::filesystem {
public:
    // The document and the time stamp it was read at. Loader errors pass through.
    virtual std::pair<boost::shared_ptr<Doc>, std::int32_t> Load(const std::string& path,
                                                                 zel::progress& progress) = 0;
};

class CachedBspFileSystem : public BspFileSystem, public file_ops::real_filesystem {
public:
    std::pair<boost::shared_ptr<Doc>, std::int32_t> Load(const std::string& path,
                                                         zel::progress& progress) override;
    // The recorded time stamp differs from the file's own.
    bool HasChanged(const std::string& path) const;

private:
    std::map<std::string, boost::shared_ptr<Doc>> documents_;
    std::map<std::string, std::int32_t> times_;
};

} // namespace bsp
