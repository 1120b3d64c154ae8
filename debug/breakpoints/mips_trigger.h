#pragma once

// One EJTAG hardware comparator of a MIPS core as the trigger model keeps it: an instruction or a
// data breakpoint with a copy of each of its registers. The setters change single fields of those
// copies; nothing reaches the core until writeRegisters (and then only when the thread's
// debug-register cache is flushed), except the action register that setEnable writes at once.
// A setting the trigger's kind does not have throws std::runtime_error and changes nothing.
//
// 64-bit values: a trigger of a 32-bit core drops the upper half of an argument and zero-extends
// its results.

#include <cstdint>
#include <vector>

class MipsTrigger {
public:
    virtual ~MipsTrigger() = default;

    // Enabled when setEnable last asked for it, or when the core's control register had its
    // break enable set when the trigger was made.
    virtual bool isEnable() = 0;
    // Applies the trigger's action: the enable bits of the control image and the trigger's entry
    // in the core's trace action register (written at once).
    virtual void setEnable(bool enable) = 0;
    // Always 0: the access cycle is kept as the no-load and no-store bits only.
    virtual int getCycle() = 0;
    // Data: 1 loads, 2 stores, 3 both. Instruction: only 0.
    virtual void setCycle(int cycle) = 0;
    virtual std::uint64_t getAddrOffset() = 0;
    virtual void setAddrOffset(std::uint64_t address) = 0;
    virtual std::uint64_t getAddrMask() = 0;
    virtual void setAddrMask(std::uint64_t mask) = 0;
    // 0 address under a mask, 1 range, 2 range with the second range mode.
    virtual int getMaskRange() = 0;
    virtual void setMaskRange(int range) = 0;
    virtual int getAsid() = 0;
    virtual void setAsid(int asid) = 0;
    virtual bool isAsidUsed() = 0;
    virtual void setAsidUsed(bool used) = 0;
    virtual int getTc() = 0;
    virtual void setTc(int tc) = 0;
    virtual bool isTcUsed() = 0;
    virtual void setTcUsed(bool used) = 0;
    virtual std::uint64_t getDataValue() = 0;
    virtual void setDataValue(std::uint64_t value) = 0;
    virtual std::uint64_t getDataValueSecond() = 0;
    virtual void setDataValueSecond(std::uint64_t value) = 0;
    // Byte lanes excluded from the value compare, low and high halves.
    virtual int getVmask() = 0;
    virtual void setVmask(int mask) = 0;
    virtual int getVmaskHigh() = 0;
    virtual void setVmaskHigh(int mask) = 0;
    virtual int getAmask() = 0;
    virtual void setAmask(int mask) = 0;
    virtual int getVmaskSecond() = 0;
    virtual void setVmaskSecond(int mask) = 0;
    // Complex triggers; without the core's capability the getters answer false or 0 and the
    // setters change nothing (a data trigger's tuple bit excepted).
    virtual bool isTuple() = 0;
    virtual void setTuple(bool tuple) = 0;
    virtual bool isQualified() = 0;
    virtual void setQualified(bool qualified) = 0;
    virtual bool isPrimed() = 0;
    virtual void setPrimed(bool primed) = 0;
    virtual int getPrimedIndex() = 0;
    virtual void setPrimedIndex(int index) = 0;
    // The live pass counter of the core (read from it); the setter sets the value to write.
    virtual int getPassCount() = 0;
    virtual void setPassCount(int count) = 0;
    virtual bool isInvert() = 0;
    virtual void setInvert(bool invert) = 0;
    // 0 break, 1 trigger, 2, 3 and 10 to 14 trace actions; taken up by the next setEnable.
    virtual int getAction() = 0;
    virtual void setAction(int action) = 0;
    virtual void setGuestUsed(bool used) = 0;
    virtual bool isGuestUsed() = 0;
    virtual void setGuest(int guest) = 0;
    virtual int getGuest() = 0;
    // While the target runs with its triggers taken off (suspend) and back on (resume).
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Hands every register image to the comparator's accessor; target failures pass out.
    virtual bool writeRegisters() = 0;
    // After a stop: whether this break trigger hit; a hit is cleared and the complex-trigger
    // condition restarted.
    virtual bool checkTriggered() = 0;
    // 0 free, 1 used by a break, 2 used by a breakpoint of another action.
    virtual void setUsage(int usage) = 0;
    virtual bool isInUse() = 0;
    // What the comparator can do, as the core reports it.
    virtual bool isRangeCapable() = 0;
    virtual bool isGuestCapable() = 0;
    virtual std::vector<int> getTupleChoices() = 0;
    virtual std::vector<int> getQualifiedChoices() = 0;
    // Each entry the kind shifted left by 4, ORed with the index.
    virtual std::vector<int> getPrimedChoices() = 0;
    virtual std::uint64_t getPassCountLimit() = 0;
};
