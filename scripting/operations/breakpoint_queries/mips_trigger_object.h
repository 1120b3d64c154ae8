#pragma once

// The script class IMipsTrigger: one hardware trigger of a MIPS core, bound to a comparator of
// the core's instruction or data breakpoint unit. Its operations read and change the trigger's
// register images; the handler's ApplyMipsTrigger and EnableTrigger write them to the target.
// Failures are std::runtime_error with the trigger's text. The operations are those of
// MipsTrigger that scripts may call, under the same names.

#include <cstdint>

namespace Scripting {

class IMipsTrigger {
public:
    virtual ~IMipsTrigger() = default;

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

} // namespace Scripting
