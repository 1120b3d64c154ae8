#pragma once

// What tests need to register probes without a probe: a comms of the tests installed as the
// probe-protocol comms (with settings and diagnostic files), descriptions of SoCs and cores of
// the tests' MIPS thread model, a private lock directory, and a registry over all of them.

#include "debug/comms/comms_factory.h"
#include "debug/comms/probe_description.h"
#include "debug/registry/global_target.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/test_target.h"
#include "foundation/log/logger.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xq_test {

// Keeps every line at every level, debug included.
class capture_logger : public zel::logger {
public:
    std::vector<std::pair<int, std::string>> lines;
    int level() const override { return 0; }
    // The lines at the level, in order.
    std::vector<std::string> At(int level) const;
    bool Has(int level, const std::string& text) const;

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        lines.emplace_back(level, text);
    }
};

// The model comms with probe settings and diagnostic files. Settings listed in stuck keep their
// value whatever is written. The operation names of model_comms' faults apply too
// ("ReadSetting", "ReadSettingList", "WriteSetting", "GetDiagnosticFileList",
// "GetDiagnosticFile").
class settings_comms : public model_comms {
public:
    // Names compared without regard to case, as probes do.
    ConfigItemMap settings;
    std::set<std::string> stuck;
    // Listed by GetDiagnosticFileList in this order; names missing from files fail to read.
    std::vector<std::string> diagnosticNames;
    std::map<std::string, std::string> diagnosticFiles;

    std::vector<std::string> GetDiagnosticFileList(const STPID& target) override;
    std::string GetDiagnosticFile(const STPID& target, const std::string& name) override;
    std::vector<std::string> ReadSettingList(const STPID& target) override;
    void WriteSetting(const STPID& target, const std::string& name, const integer_variant& value,
                      std::uint32_t size) override;
    integer_variant ReadSetting(const STPID& target, const std::string& name) override;

private:
    void Check(const std::string& operation);
};

// A directory of its own under the system's temporary directory, removed with its files.
class lock_directory {
public:
    lock_directory();
    lock_directory(const lock_directory&) = delete;
    lock_directory& operator=(const lock_directory&) = delete;
    ~lock_directory();
    // Ends with "/".
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A probe description of the tests: SoC n gets coresPerSoc[n] cores, each core threads hardware
// threads of the processor type.
ProbeDescription DescribeProbe(const VrellSerialNum& probe, const std::vector<int>& coresPerSoc,
                               int threads = 1, std::uint32_t processorType = 0x2000);

// A registry with the probe-protocol comms replaced by one settings_comms, the tests' MIPS
// thread model registered and the probe locks in a private directory.
class test_registry {
public:
    test_registry();

    capture_logger logger;
    core_models models;
    boost::shared_ptr<settings_comms> comms = boost::shared_ptr<settings_comms>(new settings_comms);
    lock_directory locks;
    comms_factory::ScopedMaker maker;
    CGlobalComms globalComms;
    CGlobalTarget registry;

    // Registers the described probe under the registry lock.
    Probe& Connect(const ProbeDescription& description);
};

} // namespace xq_test
