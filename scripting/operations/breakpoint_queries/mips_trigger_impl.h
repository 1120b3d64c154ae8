#pragma once

// The trigger objects the handler hands out: each holds a shared reference to one trigger of a
// target's trigger model and forwards every operation to it, so that the trigger outlives the
// model's own reference for as long as a script holds the object.

#include "debug/breakpoints/mips_trigger.h"
#include "scripting/operations/breakpoint_queries/mips_trigger_object.h"

#include <memory>

namespace Scripting {

class MipsTriggerImpl : public IMipsTrigger {
public:
    explicit MipsTriggerImpl(std::shared_ptr<MipsTrigger> trigger);

    MipsTrigger& trigger() const { return *trigger_; }

    bool isEnable() override;
    int getCycle() override;
    void setCycle(int cycle) override;
    std::uint64_t getAddrOffset() override;
    void setAddrOffset(std::uint64_t address) override;
    std::uint64_t getAddrMask() override;
    void setAddrMask(std::uint64_t mask) override;
    int getMaskRange() override;
    void setMaskRange(int range) override;
    int getAsid() override;
    void setAsid(int asid) override;
    bool isAsidUsed() override;
    void setAsidUsed(bool used) override;
    int getTc() override;
    void setTc(int tc) override;
    bool isTcUsed() override;
    void setTcUsed(bool used) override;
    std::uint64_t getDataValue() override;
    void setDataValue(std::uint64_t value) override;
    int getVmask() override;
    void setVmask(int mask) override;
    int getAmask() override;
    void setAmask(int mask) override;
    bool isTuple() override;
    void setTuple(bool tuple) override;
    bool isQualified() override;
    void setQualified(bool qualified) override;
    bool isPrimed() override;
    void setPrimed(bool primed) override;
    int getPrimedIndex() override;
    void setPrimedIndex(int index) override;
    int getPassCount() override;
    void setPassCount(int count) override;
    bool isInvert() override;
    void setInvert(bool invert) override;
    int getAction() override;
    void setAction(int action) override;
    void setGuestUsed(bool used) override;
    bool isGuestUsed() override;
    void setGuest(int guest) override;
    int getGuest() override;

private:
    std::shared_ptr<MipsTrigger> trigger_;
};

} // namespace Scripting
