#pragma once

// The profiler target every thread offers: which kinds of profile the thread can produce, and
// their start and stop on the probe. The kinds here hold nothing but the thread they belong to,
// so that a thread model embeds them by value; whether a profile runs is known only to the probe.
// The header needs no facade type complete, so that the thread models can include it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

class CGenericThread;
class CRealTimeTraceConfiguration;
template <typename T>
class LockedRef;

// The owning thread with the way to its registry lock: Acquire takes the lock and yields the
// thread with a hold on it, kept until the last copy of what it yields goes.
using LockedThread = LockedRef<CGenericThread>;

enum eTypeOfProfile : std::uint32_t {
    // Program-counter sampling.
    eProfileStatistical = 1,
    // Listed by the Korva IP targets; no control accepts it.
    eProfileKorvaIP = 8,
    // Real-time trace through the Korva trace mechanism.
    eProfileKorvaTraceMechanism = 9,
};

struct ProfileControlRequest {
    bool enable = false;
    eTypeOfProfile type = eProfileStatistical;
    // Statistical sampling: the duration (ignored when stopping) and the thread mask.
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
};

// The profile types a target supports, in the order they were added; searched, never sorted.
class CVornProfilerSupportedTypes {
public:
    CVornProfilerSupportedTypes() = default;
    CVornProfilerSupportedTypes(const CVornProfilerSupportedTypes&) = default;
    CVornProfilerSupportedTypes& operator=(const CVornProfilerSupportedTypes&) = default;
    virtual ~CVornProfilerSupportedTypes() = default;

    const std::vector<eTypeOfProfile>& Types() const { return types_; }
    bool Contains(eTypeOfProfile type) const;
    bool empty() const { return types_.empty(); }

protected:
    std::vector<eTypeOfProfile> types_;
};

// Fills a list; a target hands out a copy of the finished list.
class CVornProfilerSupportedTypesBuilder : public CVornProfilerSupportedTypes {
public:
    void push_back(eTypeOfProfile type) { types_.push_back(type); }
    CVornProfilerSupportedTypes Finished() const { return CVornProfilerSupportedTypes(*this); }
};

// Error codes of Control; the trace mechanism adds its own.
constexpr std::uint32_t kProfileControlNoError = 0;
constexpr std::uint32_t kProfileControlStartFailed = 1;
constexpr std::uint32_t kProfileControlStopFailed = 2;

class CVornProfilerInterface {
public:
    virtual ~CVornProfilerInterface() = default;
    virtual CVornProfilerSupportedTypes GetSupportedTypes() = 0;
    // Starts or stops a profile; false with the error code set when it did not.
    virtual bool Control(const ProfileControlRequest& request, std::uint32_t& error) = 0;
    // Reads the probe's profile data with a flags word and a parameter word.
    virtual bool DrainProfileData(const std::pair<std::uint32_t, std::uint32_t>& words) = 0;
    virtual bool IsCollecting() = 0;
    virtual std::string GetName() = 0;
    // Nothing is locked until the value is acquired.
    virtual LockedThread GetLockedThread() = 0;
    virtual std::uint32_t Query(std::uint32_t question) = 0;
    virtual boost::shared_ptr<CRealTimeTraceConfiguration> GetConfiguration() = 0;
    virtual bool
    ApplyConfiguration(const boost::shared_ptr<CRealTimeTraceConfiguration>& configuration) = 0;
    virtual bool LoadHeader(std::string traceFile) = 0;
    virtual bool SaveHeader(std::string traceFile) = 0;
};

// An interface bound to its thread, which embeds or owns it and outlives it.
class CProfilerInterfaceEx : public CVornProfilerInterface {
public:
    explicit CProfilerInterfaceEx(CGenericThread* thread) : thread_(thread) {}

    // Acquire locks the registry of the thread's target and finds the thread there again by its
    // identifier; "Invalid Target Identifier: %s" once no thread has it, or when the thread
    // belongs to no registry.
    LockedThread GetLockedThread() override;

protected:
    CGenericThread* thread_;
};

// What a thread without a profiler offers: nothing, and never the probe.
class CProfilerTargetNoProfiler : public CProfilerInterfaceEx {
public:
    using CProfilerInterfaceEx::CProfilerInterfaceEx;

    CVornProfilerSupportedTypes GetSupportedTypes() override { return {}; }
    bool Control(const ProfileControlRequest& request, std::uint32_t& error) override;
    bool DrainProfileData(const std::pair<std::uint32_t, std::uint32_t>&) override { return false; }
    bool IsCollecting() override { return false; }
    std::string GetName() override { return "No Profiler Interface"; }
    std::uint32_t Query(std::uint32_t) override { return 0; }
    boost::shared_ptr<CRealTimeTraceConfiguration> GetConfiguration() override;
    bool ApplyConfiguration(const boost::shared_ptr<CRealTimeTraceConfiguration>&) override {
        return false;
    }
    bool LoadHeader(std::string) override { return false; }
    bool SaveHeader(std::string) override { return false; }
};

// The defaults of the targets with a profiler.
class CProfilerTargetBase : public CProfilerInterfaceEx {
public:
    using CProfilerInterfaceEx::CProfilerInterfaceEx;

    // Reads the probe's profile data and drops it: the samples are kept nowhere.
    bool DrainProfileData(const std::pair<std::uint32_t, std::uint32_t>& words) override;
    std::uint32_t Query(std::uint32_t) override { return 0; }
    boost::shared_ptr<CRealTimeTraceConfiguration> GetConfiguration() override;
    bool ApplyConfiguration(const boost::shared_ptr<CRealTimeTraceConfiguration>&) override {
        return false;
    }
    bool LoadHeader(std::string) override { return false; }
    bool SaveHeader(std::string) override { return false; }
};

// Program-counter sampling through the thread.
class CProfilerTarget_Statistical : public CProfilerTargetBase {
public:
    using CProfilerTargetBase::CProfilerTargetBase;

    CVornProfilerSupportedTypes GetSupportedTypes() override;
    bool Control(const ProfileControlRequest& request, std::uint32_t& error) override;
    bool IsCollecting() override { return false; }
    std::string GetName() override { return "Statistical Profiler"; }

protected:
    // A duration of 0 stops sampling. False when the thread's sampling throws a runtime error.
    bool ConfigureSampling(std::uint32_t duration, std::uint32_t threads);
};

class CProfilerTarget_StatisticalWithoutFullStub : public CProfilerTarget_Statistical {
public:
    using CProfilerTarget_Statistical::CProfilerTarget_Statistical;

    std::string GetName() override { return "Statistical Profiler - works without Full Stub"; }
    // Question 0 holds here.
    std::uint32_t Query(std::uint32_t question) override { return question == 0 ? 1 : 0; }
};
