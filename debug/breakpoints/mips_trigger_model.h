#pragma once

// The settings of a MIPS hardware trigger and the trigger model that keeps one trigger per
// comparator of a core's instruction and data breakpoint units. The model hands out shared
// references: every request for the same type and index gives the same trigger, so a change
// made through one holder is seen by all, and a holder keeps the trigger alive after the model
// dropped it. Changes stay in the trigger until it is written to its unit.

#include "debug/breakpoints/mips_trigger.h"

#include <cstdint>
#include <memory>

// The settings of one trigger as scripts and the model share them. Operations fail with
// std::runtime_error where a setting does not exist on the trigger's kind (the data-only
// settings of an instruction trigger); the trigger keeps its other settings. Each getter answers
// what its setter stored, in the setter's own terms: getCycle the cycle of setCycle (0 on an
// instruction trigger), getMaskRange the range of setMaskRange.
class MipsTriggerOperations {
public:
    virtual ~MipsTriggerOperations() = default;

    virtual bool isEnable() = 0;
    virtual int getCycle() = 0;
    virtual void setCycle(int cycle) = 0;
    virtual std::uint64_t getAddrOffset() = 0;
    virtual void setAddrOffset(std::uint64_t address) = 0;
    virtual std::uint64_t getAddrMask() = 0;
    virtual void setAddrMask(std::uint64_t mask) = 0;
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
    virtual int getVmask() = 0;
    virtual void setVmask(int mask) = 0;
    virtual int getAmask() = 0;
    virtual void setAmask(int mask) = 0;
    virtual bool isTuple() = 0;
    virtual void setTuple(bool tuple) = 0;
    virtual bool isQualified() = 0;
    virtual void setQualified(bool qualified) = 0;
    virtual bool isPrimed() = 0;
    virtual void setPrimed(bool primed) = 0;
    virtual int getPrimedIndex() = 0;
    virtual void setPrimedIndex(int index) = 0;
    virtual int getPassCount() = 0;
    virtual void setPassCount(int count) = 0;
    virtual bool isInvert() = 0;
    virtual void setInvert(bool invert) = 0;
    virtual int getAction() = 0;
    virtual void setAction(int action) = 0;
    virtual void setGuestUsed(bool used) = 0;
    virtual bool isGuestUsed() = 0;
    virtual void setGuest(int guest) = 0;
    virtual int getGuest() = 0;
};

// A trigger of the model: its settings, and what the breakpoint layer does with it.
class MipsTriggerSettings : public MipsTrigger, public MipsTriggerOperations {
public:
    // Sets or clears the enable bits the trigger's action selects and records the state.
    virtual void setEnable(bool on) = 0;
};

class MipsTriggerModel {
public:
    virtual ~MipsTriggerModel() = default;
    // Type 0 instruction, 1 data; null for another type or an index outside the unit.
    virtual std::shared_ptr<MipsTriggerSettings> GetTrigger(int type, int index) = 0;
};
