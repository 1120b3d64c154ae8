/*
 * Edits a core's trace settings as bit fields in a list of 32-bit words. MakeTcbRevSupport copies
 * the caller's words into one shared list, and the support object hands out PDTrace or iFlowtrace
 * configuration objects that read and write that list in place. A change made through one object
 * is therefore seen by the others from the same support object, while the caller's own list stays
 * as it was; GetWords gives back the edited words. The two kinds of object read some bits
 * differently, so the kind has to fit the core.
 */
#include "debug/trace/trace_config_words.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace {

// Word 0 bits.
enum : unsigned {
    kInhibitOverflow = 0,
    // Set means TRACE_FROM. PDConfig also exposes this bit as stop-when-full, so setting either
    // one changes the other.
    kOnChipFrom = 1,
    kKernel = 2,
    kSupervisor = 3,
    kException = 4,
    kUser = 5,
    kDebug = 6,
    kInstMiss = 7,
    kLoadStoreMiss = 8,
    kFuncCallReturn = 9,
    kTcInfo = 10,
    kCycleAccurate = 11,
    kAllBranches = 12,
    // One bit with two readings: when set, PDConfig reports PC capture as off, and IflowConfig
    // reports special trace as on.
    kNoPcOrSpecial = 13,
    kEnableInitially = 14,
    kEnableTrace = 15,
    kExcCallReturn = 16,
    kBreakpointMatch = 17,
    kDeltaCycleMode = 18,
    kFilteredData = 19,
    kOffChip = 20,
    kPmCounters = 21,
    kPmSyncPoints = 22,
    kPmBkptTrigger = 23,
    kPmFuncCallReturn = 24,
    kPmOverflow = 25,
    kUtm = 26,
    kDcid = 27,
    kMsaData = 28,
    kEnhancedComplete = 29,
    kSystemEnable = 30,
    kSystemCapture = 31,
};

// Word 1 bits.
enum : unsigned {
    kAddrTrace = 0,
    kCmInhibitOverflow = 2,
    kWriteBackCycles = 3,
    kCmEnable = 4,
    kCmEnableInitially = 5,
    kTimingLevel = 6,
    // Five two-bit port fields start here. Port n takes bits 8 + 2n and 9 + 2n, so port 4 ends at
    // bit 17.
    kPort0 = 8,
};

// Positions in the word list. GetWords hands the list out in this order, so moving an entry
// changes the meaning of words stored earlier.
enum : std::size_t {
    kFlags = 0,
    kCm = 1,
    kDeltaDivide = 2,
    kStream = 3,
    kSync = 4,
    kCapture = 5,
    kAsid = 6,
    kTc = 7,
    kCpu = 8,
    kGuest = 9,
};

// The capture words of the seven modes: PC, load and store addresses, load and store data.
constexpr std::array<std::uint32_t, 7> kModeWords = {1, 3, 5, 7, 11, 21, 31};

const char* const kInvalidPdOptions = "Invalid PDTrace options";
const char* const kInvalidIflowOptions = "Invalid iFlowtrace options";

// The words every configuration object of one support object shares, with the revision it was
// made with.
template <class Interface>
class ConfigBase : public Interface {
public:
    // The shared pointer keeps the words alive, so a configuration object stays usable after its
    // support object is deleted.
    ConfigBase(std::shared_ptr<TraceConfigWords> words, int revision)
        : words_(std::move(words)), revision_(revision) {}

    // The result is a snapshot that later setters don't reach, so it has to be taken after the
    // last edit.
    TraceConfigWords GetWords() const override { return *words_; }
    int getTcbRev() override { return revision_; }

    // Answers 0 both for no filter and for ASID 0; isTraceAllProcesses tells the two apart.
    int getTraceSpecificAsid() override { return Specific(kAsid, 0); }
    void setTraceSpecificAsid(int asid) override { SetSpecific(kAsid, asid); }
    bool isTraceAllProcesses() override { return Word(kAsid) == 0; }
    // The period is the low 16 bits and the clock ratio sits above it in bits 16 to 18. The
    // setters go through SetField so that neither disturbs the other. A period of 0x12345 is
    // stored as 0x2345.
    int getSyncPeriod() override { return static_cast<int>(Field(kSync, 0, 16)); }
    void setSyncPeriod(int period) override {
        SetField(kSync, 0, 16, static_cast<std::uint32_t>(period));
    }
    bool isOffChip() override { return Bit(kFlags, kOffChip); }
    void setOffChip(bool on) override { SetBit(kFlags, kOffChip, on); }
    bool isInhibitOverflow() override { return Bit(kFlags, kInhibitOverflow); }
    void setInhibitOverflow(bool on) override { SetBit(kFlags, kInhibitOverflow, on); }
    bool isEnableInitially() override { return Bit(kFlags, kEnableInitially); }
    void setEnableInitially(bool on) override { SetBit(kFlags, kEnableInitially, on); }
    void setEnableTrace(bool on) override { SetBit(kFlags, kEnableTrace, on); }
    bool isEnableTrace() override { return Bit(kFlags, kEnableTrace); }
    // Three bits give 0 to 7, exactly the values ClockRatios defines, so the cast can't produce a
    // value without a name.
    ITcbRevAll::ClockRatios getClockRatio() override {
        return static_cast<ITcbRevAll::ClockRatios>(Field(kSync, 16, 3));
    }
    void setClockRatio(ITcbRevAll::ClockRatios ratio) override {
        SetField(kSync, 16, 3, static_cast<std::uint32_t>(ratio));
    }
    // The enum names need their qualifier because the base class is a template parameter, and
    // unqualified lookup doesn't search such a base.
    ITcbRevAll::OnChipTrace getOnChipToFrom() override {
        return Bit(kFlags, kOnChipFrom) ? ITcbRevAll::TRACE_FROM : ITcbRevAll::TRACE_TO;
    }
    void setOnChipToFrom(ITcbRevAll::OnChipTrace direction) override {
        SetBit(kFlags, kOnChipFrom, direction == ITcbRevAll::TRACE_FROM);
    }
    void setOffChipStream(bool on) override { Word(kStream) = on ? 1 : 0; }
    bool getOffChipStream() override { return Word(kStream) != 0; }

protected:
    // Returns a reference into the shared list with no bounds check. The TcbRevSupport constructor
    // pads the list to ten words, which keeps the indexes used in these classes in range.
    std::uint32_t& Word(std::size_t index) { return (*words_)[index]; }
    bool Bit(std::size_t index, unsigned bit) { return ((Word(index) >> bit) & 1u) != 0; }
    // The constant is unsigned because word 0 uses bit 31, which a signed 1 can't be shifted into
    // portably.
    void SetBit(std::size_t index, unsigned bit, bool on) {
        if (on) {
            Word(index) |= 1u << bit;
        } else {
            Word(index) &= ~(1u << bit);
        }
    }
    // The width must stay below 32, since shifting a 32-bit value by 32 is undefined. The callers
    // use 2, 3 and 16.
    std::uint32_t Field(std::size_t index, unsigned low, unsigned width) {
        return (Word(index) >> low) & ((1u << width) - 1u);
    }
    // Masking after the shift cuts off a value that is too wide, so it can't run into the next
    // field. Timing level 5 in its two-bit field is stored as 1, and the bits around it stay
    // unchanged.
    void SetField(std::size_t index, unsigned low, unsigned width, std::uint32_t value) {
        const std::uint32_t mask = ((1u << width) - 1u) << low;
        Word(index) = (Word(index) & ~mask) | ((value << low) & mask);
    }
    // Filters hold the number + 1, 0 for all; the wider getters answer -1 for all.
    int Specific(std::size_t index, int whenAll) {
        // Zero is tested first because it means no filter, and subtracting 1 from it would wrap.
        // With -1 as the answer for all, number 0 stays distinct; with 0 it doesn't, and the
        // caller has to ask the matching "all" getter too.
        const std::uint32_t word = Word(index);
        return word == 0 ? whenAll : static_cast<int>(word - 1);
    }
    // Number 5 is stored as 6. Passing -1 wraps to 0 and so removes the filter.
    void SetSpecific(std::size_t index, int number) {
        Word(index) = static_cast<std::uint32_t>(number) + 1u;
    }
    // Passing false picks number 0 only when no filter is set: a word of 4, meaning number 3, is
    // left alone, while 0 becomes 1. Passing true erases the number, so true followed by false
    // ends at number 0 and not at 3.
    void SetAll(std::size_t index, bool all) {
        if (all) {
            Word(index) = 0;
        } else if (Word(index) == 0) {
            Word(index) = 1;
        }
    }

private:
    std::shared_ptr<TraceConfigWords> words_;
    int revision_;
};

// Implements the highest PDTrace interface, which derives from the lower ones, so one class can
// serve the getters of the seven revisions. Its methods don't check the core's revision; a script
// can read it with getTcbRev.
class PDConfig : public ConfigBase<ITcbRev6> {
public:
    using ConfigBase::ConfigBase;

    bool isDebug() override { return Bit(kFlags, kDebug); }
    void setDebug(bool on) override { SetBit(kFlags, kDebug, on); }
    bool isException() override { return Bit(kFlags, kException); }
    void setException(bool on) override { SetBit(kFlags, kException, on); }
    bool isSupervisor() override { return Bit(kFlags, kSupervisor); }
    void setSupervisor(bool on) override { SetBit(kFlags, kSupervisor, on); }
    bool isKernel() override { return Bit(kFlags, kKernel); }
    void setKernel(bool on) override { SetBit(kFlags, kKernel, on); }
    bool isUser() override { return Bit(kFlags, kUser); }
    void setUser(bool on) override { SetBit(kFlags, kUser, on); }
    // Turning the process filter off keeps the ASID chosen before.
    void setTraceAllProcesses(bool all) override {
        // False writes nothing. If no filter is set, the word stays 0 until setTraceSpecificAsid
        // chooses a process.
        if (all) {
            Word(kAsid) = 0;
        }
    }
    bool isCycleAccurate() override { return Bit(kFlags, kCycleAccurate); }
    void setCycleAccurate(bool on) override { SetBit(kFlags, kCycleAccurate, on); }
    bool isAllBranches() override { return Bit(kFlags, kAllBranches); }
    void setAllBranches(bool on) override { SetBit(kFlags, kAllBranches, on); }
    // This method and the next three throw without touching a word, so a script that catches the
    // error finds its other settings unchanged.
    bool isCalibrationMode() override { throw std::runtime_error(kInvalidPdOptions); }
    void setCalibrationMode(bool) override { throw std::runtime_error(kInvalidPdOptions); }
    bool isHwDebugMode() override { throw std::runtime_error(kInvalidPdOptions); }
    void setHwDebugMode(bool) override { throw std::runtime_error(kInvalidPdOptions); }

    Mode getMode() override {
        // Bit 0 is set in each table word, but the single-capture setters below leave it alone, so
        // it is forced on for the search. Starting from 0, setCaptureLoadAddresses(true) makes the
        // word 2, which is looked up as 3 and answers PC_AND_LOAD_ADDR.
        const std::uint32_t word = Word(kCapture) | 1u;
        for (std::size_t mode = 0; mode < kModeWords.size(); ++mode) {
            if (kModeWords[mode] == word) {
                return static_cast<Mode>(mode);
            }
        }
        // Combinations that are not in the table end here, such as load data without load
        // addresses: word 8 is looked up as 9 and matches nothing.
        return PC_ONLY;
    }
    // The value is checked before it picks a capture word: a script can pass any integer.
    void setMode(Mode mode) override {
        // The mode number is the index into kModeWords, so the table has to keep the order of the
        // Mode enum.
        const int index = static_cast<int>(mode);
        if (index < 0 || index >= static_cast<int>(kModeWords.size())) {
            throw std::runtime_error("Invalid value trace mode.");
        }
        // Replaces the whole word, so captures switched on one by one before are lost. Mode 4
        // stores 11, binary 01011, for PC, load addresses and load data. The result of isCapturePc
        // doesn't change, because that flag lives in word 0.
        Word(kCapture) = kModeWords[static_cast<std::size_t>(index)];
    }

    // PC capture is stored inverted.
    bool isCapturePc() override { return !Bit(kFlags, kNoPcOrSpecial); }
    void setCapturePc(bool on) override { SetBit(kFlags, kNoPcOrSpecial, !on); }
    bool isCaptureLoadAddresses() override { return Bit(kCapture, 1); }
    void setCaptureLoadAddresses(bool on) override { SetBit(kCapture, 1, on); }
    bool isCaptureStoreAddresses() override { return Bit(kCapture, 2); }
    void setCaptureStoreAddresses(bool on) override { SetBit(kCapture, 2, on); }
    bool isCaptureLoadDataCycles() override { return Bit(kCapture, 3); }
    void setCaptureLoadDataCycles(bool on) override { SetBit(kCapture, 3, on); }
    bool isCaptureStoreDataCyles() override { return Bit(kCapture, 4); }
    void setCaptureStoreDataCyles(bool on) override { SetBit(kCapture, 4, on); }
    bool isInstMiss() override { return Bit(kFlags, kInstMiss); }
    void setInstMiss(bool on) override { SetBit(kFlags, kInstMiss, on); }
    bool isLoadStoreMiss() override { return Bit(kFlags, kLoadStoreMiss); }
    void setLoadStoreMiss(bool on) override { SetBit(kFlags, kLoadStoreMiss, on); }
    bool isFuncCallReturn() override { return Bit(kFlags, kFuncCallReturn); }
    void setFuncCallReturn(bool on) override { SetBit(kFlags, kFuncCallReturn, on); }
    bool isRecordImLsmFcr() override {
        throw std::runtime_error("isRecordImLsmFcr not implemented");
    }
    void setRecordImLsmFcr(bool) override {
        throw std::runtime_error("setRecordImLsmFcr not implemented");
    }
    int getProcessorId() override { throw std::runtime_error("getProcessorId not implemented"); }
    void setProcessorId(int) override {
        throw std::runtime_error("setProcessorId not implemented");
    }
    bool isTraceAllCpus() override { return Word(kCpu) == 0; }
    void setTraceAllCpus(bool all) override { SetAll(kCpu, all); }
    int getTraceSpecificCpu() override { return Specific(kCpu, -1); }
    void setTraceSpecificCpu(int cpu) override { SetSpecific(kCpu, cpu); }
    bool isTraceAllTcs() override { return Word(kTc) == 0; }
    void setTraceAllTcs(bool all) override { SetAll(kTc, all); }
    int getTraceSpecificTc() override { return Specific(kTc, -1); }
    void setTraceSpecificTc(int tc) override { SetSpecific(kTc, tc); }
    bool isTraceTcInfo() override { return Bit(kFlags, kTcInfo); }
    void setTraceTcInfo(bool on) override { SetBit(kFlags, kTcInfo, on); }
    // Stop-when-full has no bit of its own. It is the on-chip direction under another name, so a
    // later setOnChipToFrom changes it as well.
    bool isStopWhenFull() override { return getOnChipToFrom() == TRACE_FROM; }
    void setStopWhenFull(bool on) override { setOnChipToFrom(on ? TRACE_FROM : TRACE_TO); }

    bool isCMEnableTrace() override { return Bit(kCm, kCmEnable); }
    void setCMEnableTrace(bool on) override { SetBit(kCm, kCmEnable, on); }
    bool isWriteBackCycles() override { return Bit(kCm, kWriteBackCycles); }
    void setWriteBackCycles(bool on) override { SetBit(kCm, kWriteBackCycles, on); }
    bool isCMInhibitOverflow() override { return Bit(kCm, kCmInhibitOverflow); }
    void setCMInhibitOverflow(bool on) override { SetBit(kCm, kCmInhibitOverflow, on); }
    int getTimingInfoLevel() override { return static_cast<int>(Field(kCm, kTimingLevel, 2)); }
    void setTimingInfoLevel(int level) override {
        SetField(kCm, kTimingLevel, 2, static_cast<std::uint32_t>(level));
    }
    bool isCMEnableTraceInitially() override { return Bit(kCm, kCmEnableInitially); }
    void setCMEnableTraceInitially(bool on) override { SetBit(kCm, kCmEnableInitially, on); }
    bool isAddrTraceEnable() override { return Bit(kCm, kAddrTrace); }
    void setAddrTraceEnable(bool on) override { SetBit(kCm, kAddrTrace, on); }
    int getPort0Control() override { return Port(0); }
    void setPort0Control(int control) override { SetPort(0, control); }
    int getPort1Control() override { return Port(1); }
    void setPort1Control(int control) override { SetPort(1, control); }
    int getPort2Control() override { return Port(2); }
    void setPort2Control(int control) override { SetPort(2, control); }
    int getPort3Control() override { return Port(3); }
    void setPort3Control(int control) override { SetPort(3, control); }
    int getPort4Control() override { return Port(4); }
    void setPort4Control(int control) override { SetPort(4, control); }

    bool getPmTraceCounters() override { return Bit(kFlags, kPmCounters); }
    void setPmTraceCounters(bool on) override { SetBit(kFlags, kPmCounters, on); }
    bool isPmSyncPoints() override { return Bit(kFlags, kPmSyncPoints); }
    void setPmSyncPoints(bool on) override { SetBit(kFlags, kPmSyncPoints, on); }
    bool isPmBkptTrigger() override { return Bit(kFlags, kPmBkptTrigger); }
    void setPmBkptTrigger(bool on) override { SetBit(kFlags, kPmBkptTrigger, on); }
    bool isPmFuncCallReturn() override { return Bit(kFlags, kPmFuncCallReturn); }
    void setPmFuncCallReturn(bool on) override { SetBit(kFlags, kPmFuncCallReturn, on); }
    bool isPmOverflow() override { return Bit(kFlags, kPmOverflow); }
    void setPmOverflow(bool on) override { SetBit(kFlags, kPmOverflow, on); }
    bool isFilteredDataTrace() override { return Bit(kFlags, kFilteredData); }
    void setFilteredDataTrace(bool on) override { SetBit(kFlags, kFilteredData, on); }
    bool isEnhancedInstComplete() override { return Bit(kFlags, kEnhancedComplete); }
    void setEnhancedInstComplete(bool on) override { SetBit(kFlags, kEnhancedComplete, on); }
    bool isSystemTraceEnable() override { return Bit(kFlags, kSystemEnable); }
    void setSystemTraceEnable(bool on) override { SetBit(kFlags, kSystemEnable, on); }
    bool isSystemTraceCapture() override { return Bit(kFlags, kSystemCapture); }
    void setSystemTraceCapture(bool on) override { SetBit(kFlags, kSystemCapture, on); }

    void setMsaDataTrace(bool on) override { SetBit(kFlags, kMsaData, on); }
    bool getMsaDataTrace() override { return Bit(kFlags, kMsaData); }

    // Guest 0 and no filter both answer 0, so getTraceAllGuests has to be asked as well.
    int getTraceSpecificGuest() override { return Specific(kGuest, 0); }
    void setTraceSpecificGuest(int guest) override { SetSpecific(kGuest, guest); }
    bool getTraceAllGuests() override { return Word(kGuest) == 0; }
    void setTraceAllGuests(bool all) override { SetAll(kGuest, all); }

    bool isTraceDCID() override { return Bit(kFlags, kDcid); }
    void setTraceDCID(bool on) override { SetBit(kFlags, kDcid, on); }
    bool isUTMEnable() override { return Bit(kFlags, kUtm); }
    void setUTMEnable(bool on) override { SetBit(kFlags, kUtm, on); }

private:
    // Port 3 reads bits 14 and 15, giving 0 to 3. The setter keeps only the low two bits of its
    // argument.
    int Port(unsigned port) { return static_cast<int>(Field(kCm, kPort0 + 2 * port, 2)); }
    void SetPort(unsigned port, int control) {
        SetField(kCm, kPort0 + 2 * port, 2, static_cast<std::uint32_t>(control));
    }
};

// Uses the same word list as PDConfig through another interface. Bits 0 and 1 of the capture word
// are the two filtered-data flags here, while PDConfig keeps its filtered-data flag in word 0 and
// reads capture bit 1 as load addresses. Writing through the class that doesn't fit the core would
// therefore change an unrelated setting.
class IflowConfig : public ConfigBase<IIflowRev3> {
public:
    using ConfigBase::ConfigBase;

    // The mode filters and the PDtrace-only options have no iFlowtrace field.
    bool isDebug() override { throw std::runtime_error(kInvalidIflowOptions); }
    void setDebug(bool) override { throw std::runtime_error(kInvalidIflowOptions); }
    bool isException() override { throw std::runtime_error(kInvalidIflowOptions); }
    void setException(bool) override { throw std::runtime_error(kInvalidIflowOptions); }
    bool isSupervisor() override { throw std::runtime_error(kInvalidIflowOptions); }
    void setSupervisor(bool) override { throw std::runtime_error(kInvalidIflowOptions); }
    bool isKernel() override { throw std::runtime_error(kInvalidIflowOptions); }
    void setKernel(bool) override { throw std::runtime_error(kInvalidIflowOptions); }
    bool isUser() override { throw std::runtime_error(kInvalidIflowOptions); }
    void setUser(bool) override { throw std::runtime_error(kInvalidIflowOptions); }
    bool isCycleAccurate() override { throw std::runtime_error(kInvalidIflowOptions); }
    void setCycleAccurate(bool) override { throw std::runtime_error(kInvalidIflowOptions); }
    bool isAllBranches() override { throw std::runtime_error(kInvalidIflowOptions); }
    void setAllBranches(bool) override { throw std::runtime_error(kInvalidIflowOptions); }
    bool isCalibrationMode() override { throw std::runtime_error(kInvalidIflowOptions); }
    void setCalibrationMode(bool) override { throw std::runtime_error(kInvalidIflowOptions); }
    bool isHwDebugMode() override { throw std::runtime_error(kInvalidIflowOptions); }
    void setHwDebugMode(bool) override { throw std::runtime_error(kInvalidIflowOptions); }
    // Turning the process filter off selects ASID 0.
    void setTraceAllProcesses(bool all) override { Word(kAsid) = all ? 0 : 1; }

    bool getEnableSpecialTrace() override { return Bit(kFlags, kNoPcOrSpecial); }
    void setEnableSpecialTrace(bool on) override { SetBit(kFlags, kNoPcOrSpecial, on); }
    bool getDeltaCycleMode() override { return Bit(kFlags, kDeltaCycleMode); }
    void setDeltaCycleMode(bool on) override { SetBit(kFlags, kDeltaCycleMode, on); }
    bool getBreakpointMatch() override { return Bit(kFlags, kBreakpointMatch); }
    void setBreakpointMatch(bool on) override { SetBit(kFlags, kBreakpointMatch, on); }
    bool getFilteredDataTrace() override { return Bit(kCapture, 0); }
    void setFilteredDataTrace(bool on) override { SetBit(kCapture, 0, on); }
    bool getExcCallReturn() override { return Bit(kFlags, kExcCallReturn); }
    void setExcCallReturn(bool on) override { SetBit(kFlags, kExcCallReturn, on); }
    bool getFuncCallReturn() override { return Bit(kFlags, kFuncCallReturn); }
    void setFuncCallReturn(bool on) override { SetBit(kFlags, kFuncCallReturn, on); }
    bool getExtendedFilteredDataTrace() override { return Bit(kCapture, 1); }
    void setExtendedFilteredDataTrace(bool on) override { SetBit(kCapture, 1, on); }

    // Gives the same answer as the inherited isTraceAllProcesses, under the name that IIflowRev3
    // declares.
    bool getTraceAllProcesses() override { return Word(kAsid) == 0; }
    int getTraceSpecificGuest() override { return Specific(kGuest, 0); }
    void setTraceSpecificGuest(int guest) override { SetSpecific(kGuest, guest); }
    bool getTraceAllGuests() override { return Word(kGuest) == 0; }
    void setTraceAllGuests(bool all) override { SetAll(kGuest, all); }
    bool isUTMEnable() override { return Bit(kFlags, kUtm); }
    void setUTMEnable(bool on) override { SetBit(kFlags, kUtm, on); }
    int deltaCycleDivide() override { return static_cast<int>(Word(kDeltaDivide)); }
    // The divide has a word to itself, so it is assigned without SetField. Only two bits are kept:
    // 5 is stored as 1.
    void setDeltaCycleDivide(int divide) override {
        Word(kDeltaDivide) = static_cast<std::uint32_t>(divide) & 3u;
    }
};

class TcbRevSupport : public ITcbRevSupport {
public:
    TcbRevSupport(const targets::mips::config& core, const TraceConfigWords& words)
        : core_(core), words_(std::make_shared<TraceConfigWords>(words)) {
        // The padding has to happen before the first configuration object is made, because Word
        // doesn't check its index. The added zeros read as flags off and filters set to all. A
        // longer list keeps its extra words, and GetWords returns them too.
        if (words_->size() < kTraceConfigWordCount) {
            words_->resize(kTraceConfigWordCount, 0);
        }
    }

    bool isRev0() override { return IsPdRev(0); }
    bool isRev1() override { return IsPdRev(1); }
    bool isRev2() override { return IsPdRev(2); }
    bool isRev3() override { return IsPdRev(3); }
    bool isRev4() override { return IsPdRev(4); }
    bool isRev5() override { return IsPdRev(5); }
    bool isRev6() override { return IsPdRev(6); }
    bool isIfRev0() override { return false; }
    bool isIfRev2() override { return IsIflowRev(2); }
    bool isIfRev3() override { return IsIflowRev(3); }
    bool isBcm() override { return false; }
    // The object is made whatever the core has, so a script has to ask isIfRev2 or isIfRev3 first
    // to learn whether it applies.
    IIflowRev2* getIflowRev2() override { return Iflow(); }
    IIflowRev3* getIflowRev3() override { return Iflow(); }
    // Every getter offers every PDtrace method and reports the core's own revision.
    ITcbRev0* getTcbRev0() override { return Pd(); }
    ITcbRev1* getTcbRev1() override { return Pd(); }
    ITcbRev2* getTcbRev2() override { return Pd(); }
    ITcbRev3* getTcbRev3() override { return Pd(); }
    ITcbRev4* getTcbRev4() override { return Pd(); }
    ITcbRev5* getTcbRev5() override { return Pd(); }
    ITcbRev6* getTcbRev6() override { return Pd(); }

private:
    // PDTrace and iFlowtrace cores share the tcb_rev number, so the revision alone is ambiguous. A
    // core with iFlowtrace only and tcb_rev 3 answers true to isIfRev3 and false to isRev3.
    bool IsPdRev(int revision) const { return core_.has_pd_trace() && core_.tcb_rev == revision; }
    bool IsIflowRev(int revision) const {
        return core_.has_iflow_trace() && core_.tcb_rev == revision;
    }
    // Makes a separate object for each call, but over the same words. The caller can delete it
    // through the interface pointer because ITcbRevAll has a virtual destructor.
    PDConfig* Pd() const { return new PDConfig(words_, core_.tcb_rev); }
    IflowConfig* Iflow() const { return new IflowConfig(words_, core_.tcb_rev); }

    const targets::mips::config core_;
    std::shared_ptr<TraceConfigWords> words_;
};

} // namespace

TraceConfigWords InitialTraceConfigWords(std::uint32_t calibration) {
    TraceConfigWords words(kTraceConfigWordCount, 0);
    // Sets bits 0, 2, 3, 4, 5, 10 and 14: inhibit overflow, kernel, supervisor, exception, user,
    // TC info and enable initially. kEnableTrace, bit 15, starts clear, and so does kOnChipFrom,
    // which gives TRACE_TO.
    words[kFlags] = 0x443D;
    // Sync period 4 goes in the low half and the ratio starts at bit 16, where getClockRatio reads
    // it. A calibration of 3 gives 0x30004, read back as CR_1_TO_1.
    words[kSync] = (calibration << 16) + 4;
    return words;
}

namespace trace_config {

ITcbRevSupport* MakeTcbRevSupport(const targets::mips::config& core,
                                  const TraceConfigWords& words) {
    return new TcbRevSupport(core, words);
}

} // namespace trace_config
