#include "debug/tests/support/test_registry.h"

#include <boost/make_shared.hpp>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <stdexcept>
#include <unistd.h>

namespace xq_test {

std::vector<std::string> capture_logger::At(int level) const {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.first == level) {
            found.push_back(line.second);
        }
    }
    return found;
}

bool capture_logger::Has(int level, const std::string& text) const {
    for (const auto& line : lines) {
        if (line.first == level && line.second == text) {
            return true;
        }
    }
    return false;
}

void settings_comms::Check(const std::string& operation) {
    calls.push_back(operation);
    if (failing.count(operation) != 0) {
        throw std::runtime_error(operation + " failed");
    }
}

std::vector<std::string> settings_comms::GetDiagnosticFileList(const STPID&) {
    Check("GetDiagnosticFileList");
    return diagnosticNames;
}

std::string settings_comms::GetDiagnosticFile(const STPID&, const std::string& name) {
    Check("GetDiagnosticFile");
    const auto found = diagnosticFiles.find(name);
    if (found == diagnosticFiles.end()) {
        throw std::runtime_error("no file " + name);
    }
    return found->second;
}

std::vector<std::string> settings_comms::ReadSettingList(const STPID&) {
    Check("ReadSettingList");
    std::vector<std::string> names;
    for (const auto& setting : settings) {
        names.push_back(setting.first);
    }
    return names;
}

void settings_comms::WriteSetting(const STPID&, const std::string& name,
                                  const integer_variant& value, std::uint32_t) {
    Check("WriteSetting");
    if (stuck.count(name) == 0) {
        settings[name] = value;
    }
}

integer_variant settings_comms::ReadSetting(const STPID&, const std::string& name) {
    Check("ReadSetting");
    const auto found = settings.find(name);
    if (found == settings.end()) {
        throw std::runtime_error("no setting " + name);
    }
    return found->second;
}

lock_directory::lock_directory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/xq-locks-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
        throw std::runtime_error("cannot make a lock directory");
    }
    path_ = pattern + "/";
}

lock_directory::~lock_directory() {
    if (DIR* directory = ::opendir(path_.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                std::remove((path_ + name).c_str());
            }
        }
        ::closedir(directory);
    }
    ::rmdir(path_.c_str());
}

ProbeDescription DescribeProbe(const VrellSerialNum& probe, const std::vector<int>& coresPerSoc,
                               int threads, std::uint32_t processorType) {
    ProbeDescription description(probe, std::string(), Nail::OptionMap());
    for (int cores : coresPerSoc) {
        SoCDescription& soc = description.AddSoC();
        for (int c = 0; c < cores; ++c) {
            ConnectedCore& core = soc.AddCore();
            for (int t = 0; t < threads; ++t) {
                ProcessorEntry entry = core.NewProcessor();
                entry.processorType = processorType;
                entry.cpuInfo = boost::make_shared<configured_cpu>();
                core.AddProcessor(entry);
            }
        }
    }
    return description;
}

test_registry::test_registry()
    : maker(comms_factory::probe_protocol_key,
            [this](zel::logger&, const CommsNotifier&) -> CommsPtr { return comms; }),
      globalComms(logger, CommsNotifier()),
      registry(logger, nullptr, globalComms, nullptr, nullptr) {
    registry.SetLockDirectory(locks.path());
}

Probe& test_registry::Connect(const ProbeDescription& description) {
    GlobalVrellLockPtr lock = registry.Lock();
    return *registry.ConnectTargets(description, nullptr, logger, nullptr, nullptr, 0);
}

} // namespace xq_test
