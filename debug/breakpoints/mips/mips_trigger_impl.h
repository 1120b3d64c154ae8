#pragma once

// The triggers of a MIPS core's EJTAG comparators, of 32-bit or 64-bit register width: the
// register images of one comparator and every operation of MipsTrigger over them. A trigger
// refers to its thread and to its kind's breakpoint accessor without owning them; both must
// outlive every use of it. No locks: one trigger is used by one thread at a time, under the
// facade lock where it touches the target.

#include "debug/breakpoints/mips_trigger.h"

#include <array>
#include <cstdint>
#include <memory>

class CThreadMIPS;
namespace drseg {
class breakpoint_accessor;
}

namespace mips_triggers {

// The register images, in the order of the accessor's breakpoint image.
enum image_index : std::size_t {
    kAddressImage = 0,
    kMaskImage = 1,
    kAsidImage = 2,
    kControlImage = 3,
    kSecondControlImage = 4,
    kSecondValueImage = 5,
    kComplexImage = 6,
    kPassCountImage = 7,
    kValueImage = 8,
    kImageCount = 9,
};

// The texts of the settings an instruction trigger does not have.
extern const char* const kInvalidCycle;
extern const char* const kNoDataValues;
extern const char* const kNoValueMask;
extern const char* const kNoAddressMask;
extern const char* const kNoInvert;

// What both kinds share. T is the register width: std::uint32_t or std::uint64_t.
template <typename T>
class MipsTriggerImpl : public MipsTrigger {
public:
    bool isEnable() override;
    void setEnable(bool enable) override;
    int getCycle() override { return 0; }
    std::uint64_t getAddrOffset() override { return images_[kAddressImage]; }
    void setAddrOffset(std::uint64_t address) override;
    std::uint64_t getAddrMask() override { return images_[kMaskImage]; }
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
    // The data-only settings; an instruction trigger refuses them.
    std::uint64_t getDataValue() override;
    void setDataValue(std::uint64_t value) override;
    std::uint64_t getDataValueSecond() override;
    void setDataValueSecond(std::uint64_t value) override;
    int getVmask() override;
    void setVmask(int mask) override;
    int getVmaskHigh() override;
    void setVmaskHigh(int mask) override;
    int getAmask() override;
    void setAmask(int mask) override;
    int getVmaskSecond() override;
    void setVmaskSecond(int mask) override;
    bool isInvert() override;
    void setInvert(bool invert) override;
    bool isQualified() override;
    void setQualified(bool qualified) override;
    bool isPrimed() override;
    void setPrimed(bool primed) override;
    int getPrimedIndex() override;
    void setPrimedIndex(int index) override;
    int getPassCount() override;
    void setPassCount(int count) override;
    int getAction() override { return action_; }
    void setAction(int action) override { action_ = action; }
    void setGuestUsed(bool used) override;
    bool isGuestUsed() override;
    void setGuest(int guest) override;
    int getGuest() override;
    void suspend() override;
    void resume() override;
    bool writeRegisters() override;
    bool checkTriggered() override;
    void setUsage(int usage) override { usage_ = usage; }
    bool isInUse() override { return usage_ != 0; }
    bool isGuestCapable() override;
    std::vector<int> getTupleChoices() override;
    std::vector<int> getQualifiedChoices() override;
    std::vector<int> getPrimedChoices() override;
    std::uint64_t getPassCountLimit() override;

    // The state behind the operations, for the unit that owns the trigger.
    T image(image_index n) const { return images_[n]; }
    std::int32_t index() const { return index_; }
    bool resumed() const { return resumed_; }
    CThreadMIPS& thread() const { return *thread_; }
    drseg::breakpoint_accessor& accessor() const { return *accessor_; }

protected:
    // Reads the comparator's control register and, with the complex block, its complex control
    // register; every other image starts at 0.
    MipsTriggerImpl(CThreadMIPS& thread, drseg::breakpoint_accessor& accessor, std::int32_t index);

    virtual bool instruction() const = 0;
    // The control bits of range enable and range mode.
    virtual unsigned range_enable_bit() const = 0;
    virtual unsigned range_mode_bit() const = 0;

    T& image_ref(image_index n) { return images_[n]; }
    bool bit(image_index n, unsigned position) const;
    void set_bit(image_index n, unsigned position, bool on);
    // The field of `mask` (unshifted) at `shift`.
    T field(image_index n, unsigned shift, std::uint64_t mask) const;
    void set_field(image_index n, unsigned shift, std::uint64_t mask, std::uint64_t value);

private:
    // Throws the text on an instruction trigger.
    void data_only(const char* text) const;
    // The value byte lanes of the control image where the thread's layout puts them.
    int value_lanes(bool high) const;
    void set_value_lanes(bool high, int mask);
    void set_enable_with_action(bool enable, std::int32_t action, std::uint32_t action_register);

    CThreadMIPS* thread_;
    drseg::breakpoint_accessor* accessor_;
    std::int32_t index_;
    std::array<T, kImageCount> images_{};
    std::int32_t usage_ = 0;
    bool enabled_ = false;
    bool resumed_ = false;
    std::int32_t action_ = 0;
    bool primed_ = false;

protected:
    // The tuple state of an instruction trigger (a data trigger keeps it in the complex image).
    bool tuple_ = false;
};

template <typename T>
class MipsCodeTrigger final : public MipsTriggerImpl<T> {
public:
    MipsCodeTrigger(CThreadMIPS& thread, drseg::breakpoint_accessor& accessor, std::int32_t index)
        : MipsTriggerImpl<T>(thread, accessor, index) {}

    void setCycle(int cycle) override;
    bool isTuple() override;
    void setTuple(bool tuple) override;
    // Compressed code (microMIPS, MIPS16) is matched with the ISA bit of the address (and of the
    // range start) set.
    bool writeRegisters() override;
    bool isRangeCapable() override;

private:
    bool instruction() const override { return true; }
    unsigned range_enable_bit() const override { return 4; }
    unsigned range_mode_bit() const override { return 5; }
};

template <typename T>
class MipsDataTrigger final : public MipsTriggerImpl<T> {
public:
    MipsDataTrigger(CThreadMIPS& thread, drseg::breakpoint_accessor& accessor, std::int32_t index)
        : MipsTriggerImpl<T>(thread, accessor, index) {}

    // A refused cycle leaves both no-load and no-store set: the comparator matches no access
    // until a valid cycle is set.
    void setCycle(int cycle) override;
    bool isTuple() override;
    void setTuple(bool tuple) override;
    bool isRangeCapable() override;

private:
    bool instruction() const override { return false; }
    unsigned range_enable_bit() const override { return sizeof(T) == 4 ? 8 : 32; }
    unsigned range_mode_bit() const override { return sizeof(T) == 4 ? 9 : 33; }
};

// The trigger of comparator `index` of the accessor's kind; its control registers are read from
// the target (failures pass out).
template <typename T>
std::shared_ptr<MipsTrigger>
make_code_trigger(CThreadMIPS& thread, drseg::breakpoint_accessor& accessor, std::int32_t index);
template <typename T>
std::shared_ptr<MipsTrigger>
make_data_trigger(CThreadMIPS& thread, drseg::breakpoint_accessor& accessor, std::int32_t index);

// Writes the trigger and sends the writes to the target at once (a trigger of this model has its
// accessor flushed; any other trigger is only written).
bool apply_mips_trigger(MipsTrigger& trigger);

extern template class MipsTriggerImpl<std::uint32_t>;
extern template class MipsTriggerImpl<std::uint64_t>;
extern template class MipsCodeTrigger<std::uint32_t>;
extern template class MipsCodeTrigger<std::uint64_t>;
extern template class MipsDataTrigger<std::uint32_t>;
extern template class MipsDataTrigger<std::uint64_t>;

} // namespace mips_triggers
