#pragma once

// The trace settings of a MIPS core: ten 32-bit words kept on the core's thread, and the script
// objects that edit them. A support object tells which trace control block or iFlowtrace revision
// the core has and hands out configuration objects over one shared copy of the core's words; a
// script passes one of them back to SetTraceConfig, which stores its words on the core. Nothing
// here touches the hardware.

#include "targets/mips_config.h"

#include <cstdint>
#include <memory>
#include <vector>

// Word 0 holds the mode and event flags, 1 the coherence-manager controls, 2 the delta-cycle
// divide, 3 the off-chip stream flag, 4 the sync period and clock ratio, 5 the capture mode, 6 to
// 9 the process, thread-context, CPU and guest filters (number + 1, 0 for all).
using TraceConfigWords = std::vector<std::uint32_t>;

constexpr std::size_t kTraceConfigWordCount = 10;

// The words a core starts with; calibration is the ratio from its "Calibrate Trace" setting.
TraceConfigWords InitialTraceConfigWords(std::uint32_t calibration);

class ITcbRevAll {
public:
    enum ClockRatios {
        CR_8_TO_1 = 0,
        CR_4_TO_1 = 1,
        CR_2_TO_1 = 2,
        CR_1_TO_1 = 3,
        CR_1_TO_2 = 4,
        CR_1_TO_4 = 5,
        CR_1_TO_6 = 6,
        CR_1_TO_8 = 7
    };
    enum OnChipTrace { TRACE_TO = 0, TRACE_FROM = 1 };

    // A copy of the ten words.
    virtual TraceConfigWords GetWords() const = 0;
    virtual int getTcbRev() = 0;
    virtual bool isDebug() = 0;
    virtual void setDebug(bool on) = 0;
    virtual bool isException() = 0;
    virtual void setException(bool on) = 0;
    virtual bool isSupervisor() = 0;
    virtual void setSupervisor(bool on) = 0;
    virtual bool isKernel() = 0;
    virtual void setKernel(bool on) = 0;
    virtual bool isUser() = 0;
    virtual void setUser(bool on) = 0;
    virtual int getTraceSpecificAsid() = 0;
    virtual void setTraceSpecificAsid(int asid) = 0;
    virtual bool isTraceAllProcesses() = 0;
    virtual void setTraceAllProcesses(bool all) = 0;
    virtual int getSyncPeriod() = 0;
    virtual void setSyncPeriod(int period) = 0;
    virtual bool isOffChip() = 0;
    virtual void setOffChip(bool on) = 0;
    virtual bool isCycleAccurate() = 0;
    virtual void setCycleAccurate(bool on) = 0;
    virtual bool isInhibitOverflow() = 0;
    virtual void setInhibitOverflow(bool on) = 0;
    virtual bool isAllBranches() = 0;
    virtual void setAllBranches(bool on) = 0;
    virtual bool isCalibrationMode() = 0;
    virtual void setCalibrationMode(bool on) = 0;
    virtual bool isEnableInitially() = 0;
    virtual void setEnableInitially(bool on) = 0;
    virtual bool isHwDebugMode() = 0;
    virtual void setHwDebugMode(bool on) = 0;
    virtual void setEnableTrace(bool on) = 0;
    virtual bool isEnableTrace() = 0;
    virtual ClockRatios getClockRatio() = 0;
    virtual void setClockRatio(ClockRatios ratio) = 0;
    virtual OnChipTrace getOnChipToFrom() = 0;
    virtual void setOnChipToFrom(OnChipTrace direction) = 0;
    virtual void setOffChipStream(bool on) = 0;
    virtual bool getOffChipStream() = 0;
    virtual ~ITcbRevAll() = default;
};

class ITcbRev0 : public ITcbRevAll {
public:
    // Of int type: a script can hand setMode any integer, which the mode then holds until it
    // is refused.
    enum Mode : int {
        PC_ONLY = 0,
        PC_AND_LOAD_ADDR = 1,
        PC_AND_STORE_ADDR = 2,
        PC_AND_LOAD_AND_STORE_ADDR = 3,
        PC_AND_LOAD_ADDR_AND_DATA = 4,
        PC_AND_STORE_ADDR_AND_DATA = 5,
        PC_AND_LOAD_AND_STORE_ADDR_AND_DATA = 6
    };
    virtual Mode getMode() = 0;
    virtual void setMode(Mode mode) = 0;
};

class ITcbRev1 : public ITcbRev0 {
public:
    virtual bool isCapturePc() = 0;
    virtual void setCapturePc(bool on) = 0;
    virtual bool isCaptureLoadAddresses() = 0;
    virtual void setCaptureLoadAddresses(bool on) = 0;
    virtual bool isCaptureStoreAddresses() = 0;
    virtual void setCaptureStoreAddresses(bool on) = 0;
    virtual bool isCaptureLoadDataCycles() = 0;
    virtual void setCaptureLoadDataCycles(bool on) = 0;
    virtual bool isCaptureStoreDataCyles() = 0;
    virtual void setCaptureStoreDataCyles(bool on) = 0;
    virtual bool isInstMiss() = 0;
    virtual void setInstMiss(bool on) = 0;
    virtual bool isLoadStoreMiss() = 0;
    virtual void setLoadStoreMiss(bool on) = 0;
    virtual bool isFuncCallReturn() = 0;
    virtual void setFuncCallReturn(bool on) = 0;
    virtual bool isRecordImLsmFcr() = 0;
    virtual void setRecordImLsmFcr(bool on) = 0;
    virtual int getProcessorId() = 0;
    virtual void setProcessorId(int id) = 0;
    virtual bool isTraceAllCpus() = 0;
    virtual void setTraceAllCpus(bool all) = 0;
    virtual int getTraceSpecificCpu() = 0;
    virtual void setTraceSpecificCpu(int cpu) = 0;
    virtual bool isTraceAllTcs() = 0;
    virtual void setTraceAllTcs(bool all) = 0;
    virtual int getTraceSpecificTc() = 0;
    virtual void setTraceSpecificTc(int tc) = 0;
    virtual bool isTraceTcInfo() = 0;
    virtual void setTraceTcInfo(bool on) = 0;
    virtual bool isStopWhenFull() = 0;
    virtual void setStopWhenFull(bool on) = 0;
};

class ITcbRev2 : public ITcbRev1 {
public:
    virtual bool isCMEnableTrace() = 0;
    virtual void setCMEnableTrace(bool on) = 0;
    virtual bool isWriteBackCycles() = 0;
    virtual void setWriteBackCycles(bool on) = 0;
    virtual bool isCMInhibitOverflow() = 0;
    virtual void setCMInhibitOverflow(bool on) = 0;
    virtual int getTimingInfoLevel() = 0;
    virtual void setTimingInfoLevel(int level) = 0;
    virtual bool isCMEnableTraceInitially() = 0;
    virtual void setCMEnableTraceInitially(bool on) = 0;
    virtual bool isAddrTraceEnable() = 0;
    virtual void setAddrTraceEnable(bool on) = 0;
    virtual int getPort0Control() = 0;
    virtual void setPort0Control(int control) = 0;
    virtual int getPort1Control() = 0;
    virtual void setPort1Control(int control) = 0;
    virtual int getPort2Control() = 0;
    virtual void setPort2Control(int control) = 0;
    virtual int getPort3Control() = 0;
    virtual void setPort3Control(int control) = 0;
    virtual int getPort4Control() = 0;
    virtual void setPort4Control(int control) = 0;
};

class ITcbRev3 : public ITcbRev2 {
public:
    virtual bool getPmTraceCounters() = 0;
    virtual void setPmTraceCounters(bool on) = 0;
    virtual bool isPmSyncPoints() = 0;
    virtual void setPmSyncPoints(bool on) = 0;
    virtual bool isPmBkptTrigger() = 0;
    virtual void setPmBkptTrigger(bool on) = 0;
    virtual bool isPmFuncCallReturn() = 0;
    virtual void setPmFuncCallReturn(bool on) = 0;
    virtual bool isPmOverflow() = 0;
    virtual void setPmOverflow(bool on) = 0;
    virtual bool isFilteredDataTrace() = 0;
    virtual void setFilteredDataTrace(bool on) = 0;
    virtual bool isEnhancedInstComplete() = 0;
    virtual void setEnhancedInstComplete(bool on) = 0;
    virtual bool isSystemTraceEnable() = 0;
    virtual void setSystemTraceEnable(bool on) = 0;
    virtual bool isSystemTraceCapture() = 0;
    virtual void setSystemTraceCapture(bool on) = 0;
};

class ITcbRev4 : public ITcbRev3 {
public:
    virtual void setMsaDataTrace(bool on) = 0;
    virtual bool getMsaDataTrace() = 0;
};

class ITcbRev5 : public ITcbRev4 {
public:
    virtual int getTraceSpecificGuest() = 0;
    virtual void setTraceSpecificGuest(int guest) = 0;
    virtual bool getTraceAllGuests() = 0;
    virtual void setTraceAllGuests(bool all) = 0;
};

class ITcbRev6 : public ITcbRev5 {
public:
    virtual bool isTraceDCID() = 0;
    virtual void setTraceDCID(bool on) = 0;
    virtual bool isUTMEnable() = 0;
    virtual void setUTMEnable(bool on) = 0;
};

class IIflowRev2 : public ITcbRevAll {
public:
    virtual bool getEnableSpecialTrace() = 0;
    virtual void setEnableSpecialTrace(bool on) = 0;
    virtual bool getDeltaCycleMode() = 0;
    virtual void setDeltaCycleMode(bool on) = 0;
    virtual bool getBreakpointMatch() = 0;
    virtual void setBreakpointMatch(bool on) = 0;
    virtual bool getFilteredDataTrace() = 0;
    virtual void setFilteredDataTrace(bool on) = 0;
    virtual bool getExcCallReturn() = 0;
    virtual void setExcCallReturn(bool on) = 0;
    virtual bool getFuncCallReturn() = 0;
    virtual void setFuncCallReturn(bool on) = 0;
    virtual bool getExtendedFilteredDataTrace() = 0;
    virtual void setExtendedFilteredDataTrace(bool on) = 0;
};

class IIflowRev3 : public IIflowRev2 {
public:
    virtual bool getTraceAllProcesses() = 0;
    virtual int getTraceSpecificGuest() = 0;
    virtual void setTraceSpecificGuest(int guest) = 0;
    virtual bool getTraceAllGuests() = 0;
    virtual void setTraceAllGuests(bool all) = 0;
    virtual bool isUTMEnable() = 0;
    virtual void setUTMEnable(bool on) = 0;
    virtual int deltaCycleDivide() = 0;
    virtual void setDeltaCycleDivide(int divide) = 0;
};

class ITcbRevSupport {
public:
    virtual bool isRev0() = 0;
    virtual bool isRev1() = 0;
    virtual bool isRev2() = 0;
    virtual bool isRev3() = 0;
    virtual bool isRev4() = 0;
    virtual bool isRev5() = 0;
    virtual bool isRev6() = 0;
    virtual bool isIfRev0() = 0;
    virtual bool isIfRev2() = 0;
    virtual bool isIfRev3() = 0;
    virtual bool isBcm() = 0;
    // Each getter returns a new object that the caller owns.
    virtual IIflowRev2* getIflowRev2() = 0;
    virtual IIflowRev3* getIflowRev3() = 0;
    virtual ITcbRev0* getTcbRev0() = 0;
    virtual ITcbRev1* getTcbRev1() = 0;
    virtual ITcbRev2* getTcbRev2() = 0;
    virtual ITcbRev3* getTcbRev3() = 0;
    virtual ITcbRev4* getTcbRev4() = 0;
    virtual ITcbRev5* getTcbRev5() = 0;
    virtual ITcbRev6* getTcbRev6() = 0;
    virtual ~ITcbRevSupport() = default;
};

namespace trace_config {

// A new support object over a copy of the core's configuration and of its words (short word
// lists are filled with zeros to ten words).
ITcbRevSupport* MakeTcbRevSupport(const targets::mips::config& core, const TraceConfigWords& words);

} // namespace trace_config
