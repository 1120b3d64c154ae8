/*
 * Turns the settings of one hardware comparator into register bits held in memory, and writes them
 * out as a set. Construction reads the control register, and the complex control register where
 * there is one, so later edits keep the bits they don't name. The setters change those images, and
 * `writeRegisters` hands all nine to the accessor, so a setting has no effect on the comparator's
 * registers before that call. `apply_mips_trigger` also flushes the accessor, for callers that
 * need the writes sent at once. Code and data triggers share the base and differ in cycles,
 * tuples, range bits and which settings they refuse.
 */
#include "debug/breakpoints/mips/mips_trigger_impl.h"

#include "debug/breakpoints/mips/breakpoint_accessors.h"
#include "debug/breakpoints/mips/trigger_actions.h"
#include "debug/threads/mips/mips_thread.h"

#include <stdexcept>

namespace mips_triggers {

// The header declares these pointers extern before they are defined here. Without that declaration
// in view, a const pointer at namespace scope would have internal linkage and other files could
// not link to it.
const char* const kInvalidCycle = "Invalid TriggerCycle for execution triggers";
const char* const kNoDataValues = "No Data values on Instruction triggers";
const char* const kNoValueMask = "No value mask on Instruction triggers";
const char* const kNoAddressMask = "No data address mask on Instruction triggers";
const char* const kNoInvert = "No invert value compare mask on Instruction triggers";

namespace {

// Control image.
constexpr unsigned kBeBit = 0;
constexpr unsigned kTeBit = 2;
constexpr unsigned kInvertBit = 1;
constexpr unsigned kCodeRangeImplementedBit = 6;
constexpr unsigned kNoLoadBit = 12;
constexpr unsigned kNoStoreBit = 13;
constexpr unsigned kTcUsedBit = 22;
constexpr unsigned kAsidUsedBit = 23;
// The thread context number fills bits 24 to 31 of the control image. The guest number uses the
// same positions in the ASID image, as do the two "used" bits at 23, so passing the wrong image
// index would silently change another setting.
constexpr unsigned kTcShift = 24;
// ASID image.
constexpr unsigned kGuestUsedBit = 23;
constexpr unsigned kGuestShift = 24;
// Complex control image.
constexpr unsigned kQualifiedBit = 4;
constexpr unsigned kCodeTupleBit = 9;
constexpr unsigned kPrimedShift = 10;
// Four bits, so a primed index ranges from 0 to 15.
constexpr std::uint64_t kPrimedMask = 0xF;
constexpr unsigned kDataTupleBit = 15;

constexpr std::uint64_t kByte = 0xFF;

// ISA modes whose instructions are matched with bit 0 of the address set.
constexpr std::uint32_t kCompressedModes[] = {0x3000000, 0x4000000, 0x5000000,
                                              0x8000000, 0x9000000, 0xA000000};

// Only the top byte of the mode decides; the lower 24 bits are dropped first. A mode of 0x04000001
// becomes 0x04000000, which is in the table, so it counts as compressed.
bool compressed(std::uint32_t mode) {
    const std::uint32_t isa = mode & 0xFF000000u;
    for (std::uint32_t each : kCompressedModes) {
        if (isa == each) {
            return true;
        }
    }
    return false;
}

std::vector<int> as_ints(const std::vector<std::int32_t>& values) {
    return std::vector<int>(values.begin(), values.end());
}

[[noreturn]] void refuse(const char* text) {
    throw std::runtime_error(text);
}

template <typename T>
constexpr unsigned width_bits() {
    return sizeof(T) * 8;
}

} // namespace

// ---- MipsTriggerImpl ----

template <typename T>
MipsTriggerImpl<T>::MipsTriggerImpl(CThreadMIPS& thread, drseg::breakpoint_accessor& accessor,
                                    std::int32_t index)
    : thread_(&thread), accessor_(&accessor), index_(index) {
    // The accessor's control read is 32 bits wide; a 64-bit control register keeps the data
    // range bits above them, so the register is read whole where the accessor names it.
    if (auto* impl = dynamic_cast<drseg::breakpoint_accessor_impl*>(&accessor)) {
        images_[kControlImage] = static_cast<T>(
            impl->registers()
                .read_register(impl->control_register() + static_cast<IDXMIPS>(index))
                .to_uint64());
    } else {
        images_[kControlImage] = static_cast<T>(accessor.read_control(index));
    }
    if (accessor.has_complex()) {
        images_[kComplexImage] = static_cast<T>(accessor.read_complex_control(index));
    }
}

// A position beyond the register width reads as false instead of shifting too far, which would be
// undefined behaviour. Bit 33, for example, is readable only when T is 64 bits wide.
template <typename T>
bool MipsTriggerImpl<T>::bit(image_index n, unsigned position) const {
    return position < width_bits<T>() && ((images_[n] >> position) & 1) != 0;
}

template <typename T>
void MipsTriggerImpl<T>::set_bit(image_index n, unsigned position, bool on) {
    if (position >= width_bits<T>()) {
        return;
    }
    // The 1 has type T before it is shifted; a plain int could not reach positions such as 32 and
    // 33 in a 64-bit image.
    const T mask = static_cast<T>(T(1) << position);
    images_[n] = on ? static_cast<T>(images_[n] | mask) : static_cast<T>(images_[n] & ~mask);
}

// The mask applies after the shift, so the result is right-aligned. With shift 10 and mask 0xF, an
// image of 0x1400 gives 5. A shift outside the register gives 0.
template <typename T>
T MipsTriggerImpl<T>::field(image_index n, unsigned shift, std::uint64_t mask) const {
    if (shift >= width_bits<T>()) {
        return 0;
    }
    return static_cast<T>((images_[n] >> shift) & mask);
}

// Replaces one field and keeps all other bits. The value is cut to the mask first, so an oversized
// one cannot spill into its neighbours: with shift 10 and mask 0xF, the value 0x15 clears 0x3C00
// and then stores 5 as 0x1400. A shift outside the register changes nothing.
template <typename T>
void MipsTriggerImpl<T>::set_field(image_index n, unsigned shift, std::uint64_t mask,
                                   std::uint64_t value) {
    if (shift >= width_bits<T>()) {
        return;
    }
    const T placed = static_cast<T>(mask << shift);
    images_[n] = static_cast<T>((images_[n] & ~placed) | ((value & mask) << shift));
}

// True also for a comparator whose break enable bit was already set when the constructor read it,
// even if `setEnable` was never called. While a trigger is suspended its enable bits are clear,
// but `enabled_` still makes this true.
template <typename T>
bool MipsTriggerImpl<T>::isEnable() {
    return enabled_ || bit(kControlImage, kBeBit);
}

// Exactly one of the two enables ends up set: BE for an action that breaks, TE for any other known
// action. Disabling clears both and applies trace action 0 for this comparator. An action without
// a known effect returns before either the bits or the trace action is touched.
template <typename T>
void MipsTriggerImpl<T>::set_enable_with_action(bool enable, std::int32_t action,
                                                std::uint32_t action_register) {
    if (!enable) {
        set_bit(kControlImage, kBeBit, false);
        set_bit(kControlImage, kTeBit, false);
        apply_trace_action(*thread_, action_register, index_, 0);
        return;
    }
    const action_effect effect = effect_of_action(action);
    if (!effect.known) {
        return;
    }
    // The instruction half of a tuple fires only with its data partner: its enables stay.
    const bool keep = action == kActionTrigger && instruction() && isTuple();
    // `setTuple` has cleared both enables of an instruction half. Setting one again here would let
    // that half fire without its data partner. The trace action below is still applied to it.
    if (!keep) {
        set_bit(kControlImage, kBeBit, effect.breaks);
        set_bit(kControlImage, kTeBit, !effect.breaks);
    }
    apply_trace_action(*thread_, action_register, index_, effect.kind);
}

// Uses the action stored by `setAction`, so the action has to be set first; changing it later does
// not alter the enable bits until this runs again. The bits change only in the image, and
// `writeRegisters` must follow.
template <typename T>
void MipsTriggerImpl<T>::setEnable(bool enable) {
    set_enable_with_action(enable, action_,
                           action_register(thread_->Configuration(), instruction()));
    enabled_ = enable;
}

template <typename T>
void MipsTriggerImpl<T>::setAddrOffset(std::uint64_t address) {
    images_[kAddressImage] = static_cast<T>(address);
}

template <typename T>
void MipsTriggerImpl<T>::setAddrMask(std::uint64_t mask) {
    images_[kMaskImage] = static_cast<T>(mask);
}

// The result is 0 for no range, 1 for a range with the mode bit clear and 2 for one with it set.
// The mode bit means nothing while the enable bit is clear, which is why `setMaskRange(0)` can
// leave it as it was.
template <typename T>
int MipsTriggerImpl<T>::getMaskRange() {
    if (!bit(kControlImage, range_enable_bit())) {
        return 0;
    }
    return bit(kControlImage, range_mode_bit()) ? 2 : 1;
}

template <typename T>
void MipsTriggerImpl<T>::setMaskRange(int range) {
    if (range == 0) {
        set_bit(kControlImage, range_enable_bit(), false);
        return;
    }
    set_bit(kControlImage, range_enable_bit(), true);
    // Any nonzero range other than 2 clears the mode bit and so reads back as 1.
    set_bit(kControlImage, range_mode_bit(), range == 2);
}

template <typename T>
int MipsTriggerImpl<T>::getAsid() {
    return static_cast<int>(field(kAsidImage, 0, kByte));
}

// Stores the low 8 bits only, so 0x105 becomes 5. The number sits in the ASID image while its
// "used" bit sits in the control image; setting one does not set the other, and the same holds for
// the TC number and its bit.
template <typename T>
void MipsTriggerImpl<T>::setAsid(int asid) {
    set_field(kAsidImage, 0, kByte, static_cast<std::uint64_t>(asid));
}

template <typename T>
bool MipsTriggerImpl<T>::isAsidUsed() {
    return bit(kControlImage, kAsidUsedBit);
}

template <typename T>
void MipsTriggerImpl<T>::setAsidUsed(bool used) {
    set_bit(kControlImage, kAsidUsedBit, used);
}

template <typename T>
int MipsTriggerImpl<T>::getTc() {
    return static_cast<int>(field(kControlImage, kTcShift, kByte));
}

template <typename T>
void MipsTriggerImpl<T>::setTc(int tc) {
    set_field(kControlImage, kTcShift, kByte, static_cast<std::uint64_t>(tc));
}

template <typename T>
bool MipsTriggerImpl<T>::isTcUsed() {
    return bit(kControlImage, kTcUsedBit);
}

template <typename T>
void MipsTriggerImpl<T>::setTcUsed(bool used) {
    set_bit(kControlImage, kTcUsedBit, used);
}

// Called before any image is read or changed, so a refused setter leaves the trigger as it was.
template <typename T>
void MipsTriggerImpl<T>::data_only(const char* text) const {
    if (instruction()) {
        refuse(text);
    }
}

template <typename T>
std::uint64_t MipsTriggerImpl<T>::getDataValue() {
    data_only(kNoDataValues);
    return images_[kValueImage];
}

template <typename T>
void MipsTriggerImpl<T>::setDataValue(std::uint64_t value) {
    data_only(kNoDataValues);
    images_[kValueImage] = static_cast<T>(value);
}

template <typename T>
std::uint64_t MipsTriggerImpl<T>::getDataValueSecond() {
    data_only(kNoDataValues);
    return images_[kSecondValueImage];
}

template <typename T>
void MipsTriggerImpl<T>::setDataValueSecond(std::uint64_t value) {
    data_only(kNoDataValues);
    images_[kSecondValueImage] = static_cast<T>(value);
}

// The position and width of the value lanes come from the thread's layout, not from constants
// here. Reader and writer must choose the same half of the layout, or a mask would not read back
// as it was set.
template <typename T>
int MipsTriggerImpl<T>::value_lanes(bool high) const {
    const mips_thread::data_breakpoint_layout layout = thread_->GetDataBreakpointLayout();
    return static_cast<int>(
        field(kControlImage, static_cast<unsigned>(high ? layout.high_shift : layout.low_shift),
              static_cast<std::uint32_t>(high ? layout.high_mask : layout.low_mask)));
}

template <typename T>
void MipsTriggerImpl<T>::set_value_lanes(bool high, int mask) {
    const mips_thread::data_breakpoint_layout layout = thread_->GetDataBreakpointLayout();
    set_field(kControlImage, static_cast<unsigned>(high ? layout.high_shift : layout.low_shift),
              static_cast<std::uint32_t>(high ? layout.high_mask : layout.low_mask),
              static_cast<std::uint32_t>(mask));
}

template <typename T>
int MipsTriggerImpl<T>::getVmask() {
    data_only(kNoValueMask);
    return value_lanes(false);
}

template <typename T>
void MipsTriggerImpl<T>::setVmask(int mask) {
    data_only(kNoValueMask);
    set_value_lanes(false, mask);
}

template <typename T>
int MipsTriggerImpl<T>::getVmaskHigh() {
    data_only(kNoValueMask);
    return value_lanes(true);
}

template <typename T>
void MipsTriggerImpl<T>::setVmaskHigh(int mask) {
    data_only(kNoValueMask);
    set_value_lanes(true, mask);
}

template <typename T>
int MipsTriggerImpl<T>::getAmask() {
    data_only(kNoAddressMask);
    return static_cast<int>(field(kSecondControlImage, 0, kByte));
}

template <typename T>
void MipsTriggerImpl<T>::setAmask(int mask) {
    data_only(kNoAddressMask);
    set_field(kSecondControlImage, 0, kByte, static_cast<std::uint32_t>(mask));
}

template <typename T>
int MipsTriggerImpl<T>::getVmaskSecond() {
    data_only(kNoValueMask);
    // The second value mask starts at the middle of the register: bit 16 for 32-bit triggers and
    // bit 32 for 64-bit ones. The address mask occupies bits 0 to 7 of the same image, so the two
    // do not overlap.
    return static_cast<int>(field(kSecondControlImage, width_bits<T>() / 2, kByte));
}

template <typename T>
void MipsTriggerImpl<T>::setVmaskSecond(int mask) {
    data_only(kNoValueMask);
    set_field(kSecondControlImage, width_bits<T>() / 2, kByte, static_cast<std::uint32_t>(mask));
}

template <typename T>
bool MipsTriggerImpl<T>::isInvert() {
    data_only(kNoInvert);
    return bit(kControlImage, kInvertBit);
}

template <typename T>
void MipsTriggerImpl<T>::setInvert(bool invert) {
    data_only(kNoInvert);
    set_bit(kControlImage, kInvertBit, invert);
}

template <typename T>
bool MipsTriggerImpl<T>::isQualified() {
    return accessor_->has_qualifiers() && bit(kComplexImage, kQualifiedBit);
}

template <typename T>
void MipsTriggerImpl<T>::setQualified(bool qualified) {
    if (accessor_->has_qualifiers()) {
        set_bit(kComplexImage, kQualifiedBit, qualified);
    }
}

// Primed state is a flag of the trigger and is not derived from the complex image, because index 0
// in the register cannot be told apart from no priming. A newly made trigger is therefore not
// primed, whatever index was read from the target.
template <typename T>
bool MipsTriggerImpl<T>::isPrimed() {
    return accessor_->has_priming() && primed_;
}

template <typename T>
void MipsTriggerImpl<T>::setPrimed(bool primed) {
    if (!accessor_->has_priming()) {
        return;
    }
    primed_ = primed;
    if (primed) {
        // A primed trigger is no half of a tuple.
        setTuple(false);
    } else {
        // Dropping the primed state also erases the index, so a caller that means to restore it
        // must save the index first, as `checkTriggered` does.
        setPrimedIndex(0);
    }
}

template <typename T>
int MipsTriggerImpl<T>::getPrimedIndex() {
    return accessor_->has_priming()
               ? static_cast<int>(field(kComplexImage, kPrimedShift, kPrimedMask))
               : 0;
}

template <typename T>
void MipsTriggerImpl<T>::setPrimedIndex(int index) {
    if (accessor_->has_priming()) {
        set_field(kComplexImage, kPrimedShift, kPrimedMask, static_cast<std::uint64_t>(index));
    }
}

// Reads the counter through the accessor, not the image written by `setPassCount`. The two can
// differ, for instance before the image has been written.
template <typename T>
int MipsTriggerImpl<T>::getPassCount() {
    if (!accessor_->has_pass_counters()) {
        return 0;
    }
    return static_cast<int>(accessor_->read_pass_counter(index_));
}

template <typename T>
void MipsTriggerImpl<T>::setPassCount(int count) {
    if (accessor_->has_pass_counters()) {
        // Widening through a signed 64-bit value keeps the sign, so -1 fills the whole image with
        // ones at either register width.
        images_[kPassCountImage] = static_cast<T>(static_cast<std::int64_t>(count));
    }
}

template <typename T>
void MipsTriggerImpl<T>::setGuestUsed(bool used) {
    set_bit(kAsidImage, kGuestUsedBit, used);
}

template <typename T>
bool MipsTriggerImpl<T>::isGuestUsed() {
    return bit(kAsidImage, kGuestUsedBit);
}

// The guest number takes bits 24 to 31 of the ASID image, above its "used" bit at 23 and clear of
// the ASID in bits 0 to 7, so the three can be set in any order.
template <typename T>
void MipsTriggerImpl<T>::setGuest(int guest) {
    set_field(kAsidImage, kGuestShift, kByte, static_cast<std::uint64_t>(guest));
}

template <typename T>
int MipsTriggerImpl<T>::getGuest() {
    return static_cast<int>(field(kAsidImage, kGuestShift, kByte));
}

// Turns the comparator off without forgetting that it is wanted: `enabled_` stays true, which is
// what lets `resume` bring it back. Acts only after a `resume`, so repeated calls do not write
// again.
template <typename T>
void MipsTriggerImpl<T>::suspend() {
    if (!enabled_ || !resumed_) {
        return;
    }
    resumed_ = false;
    set_bit(kControlImage, kBeBit, false);
    set_bit(kControlImage, kTeBit, false);
    writeRegisters();
}

template <typename T>
void MipsTriggerImpl<T>::resume() {
    if (!enabled_ || resumed_) {
        return;
    }
    // Suspending cleared the enable bits, so they are worked out again from the current action. An
    // action changed in the meantime takes effect here.
    setEnable(true);
    writeRegisters();
    // Set only after the write, so that if the write throws, the trigger does not count as resumed
    // and a later call tries again.
    resumed_ = true;
}

template <typename T>
bool MipsTriggerImpl<T>::writeRegisters() {
    drseg::bp_register_image image;
    // The entries must stay in the order of `image_index`, since the loop pairs them by position
    // alone. Entry 4, for example, is the second control image and goes to `dbcs`; swapping two
    // entries would send a value to the wrong register.
    integer_variant* const targets[kImageCount] = {
        &image.address,         &image.mask,         &image.asid,
        &image.control,         &image.dbcs,         &image.dbvs,
        &image.complex_control, &image.pass_counter, &image.value,
    };
    for (std::size_t n = 0; n < kImageCount; ++n) {
        *targets[n] =
            integer_variant::from_bytes(static_cast<std::uint64_t>(images_[n]), sizeof(T), false);
    }
    accessor_->write_breakpoint(index_, image);
    return true;
}

// The action is tested first, so for a trigger that does not break the hit indication is neither
// read nor cleared. After a hit on a comparator with a complex block, the primed and qualified
// conditions are taken away, written out, then put back and written again. Without that block,
// clearing the hit is enough.
template <typename T>
bool MipsTriggerImpl<T>::checkTriggered() {
    if (action_ != kActionBreak || !accessor_->test_and_clear_hit(index_)) {
        return false;
    }
    if (!accessor_->has_complex()) {
        return true;
    }
    const bool primed = isPrimed();
    const bool qualified = isQualified();
    // Read before `setPrimed(false)`, which resets the index to 0.
    const int primedIndex = primed ? getPrimedIndex() : 0;
    if (primed) {
        setPrimed(false);
    }
    if (qualified) {
        setQualified(false);
    }
    writeRegisters();
    // The comparator must see the condition removed before it is restored: through the
    // register cache the restoring write would otherwise replace the removing one unsent.
    accessor_->flush();
    if (primed) {
        setPrimedIndex(primedIndex);
        setPrimed(true);
    }
    if (qualified) {
        setQualified(true);
    }
    // This restoring write is not flushed here, unlike the removing one; it goes out when the
    // accessor is next flushed.
    writeRegisters();
    return true;
}

template <typename T>
bool MipsTriggerImpl<T>::isGuestCapable() {
    return accessor_->supports_guest(index_);
}

template <typename T>
std::vector<int> MipsTriggerImpl<T>::getTupleChoices() {
    return as_ints(accessor_->tuple_choices(index_));
}

template <typename T>
std::vector<int> MipsTriggerImpl<T>::getQualifiedChoices() {
    return as_ints(accessor_->qualified_choices(index_));
}

template <typename T>
std::vector<int> MipsTriggerImpl<T>::getPrimedChoices() {
    return as_ints(accessor_->primed_choices(index_));
}

template <typename T>
std::uint64_t MipsTriggerImpl<T>::getPassCountLimit() {
    return accessor_->max_pass_count(index_);
}

// ---- MipsCodeTrigger ----

template <typename T>
void MipsCodeTrigger<T>::setCycle(int cycle) {
    // An instruction comparator has no load or store to choose between, so 0 is the only value
    // accepted.
    if (cycle != 0) {
        refuse(kInvalidCycle);
    }
}

template <typename T>
bool MipsCodeTrigger<T>::isTuple() {
    return this->accessor().has_tuples() && this->tuple_;
}

template <typename T>
void MipsCodeTrigger<T>::setTuple(bool tuple) {
    if (!this->accessor().has_tuples()) {
        return;
    }
    if (tuple) {
        // The instruction half of a tuple never fires by itself.
        this->set_bit(kControlImage, kBeBit, false);
        // Clears whatever could make this half act alone: the enables, the qualifier, the primed
        // index and the pass count. Leaving the tuple clears only the tuple bit and restores none
        // of these, so the caller must set them and enable the trigger again.
        this->set_bit(kControlImage, kTeBit, false);
        this->set_bit(kComplexImage, kQualifiedBit, false);
        this->set_field(kComplexImage, kPrimedShift, kPrimedMask, 0);
        this->set_bit(kComplexImage, kCodeTupleBit, true);
        this->image_ref(kPassCountImage) = 0;
    } else {
        this->set_bit(kComplexImage, kCodeTupleBit, false);
    }
    this->tuple_ = tuple;
}

// The ISA mode is looked up at each write, so the address must be set beforehand. For compressed
// code, 0x80001000 is written as 0x80001001, and the image keeps the added bit, so `getAddrOffset`
// then returns the odd address.
template <typename T>
bool MipsCodeTrigger<T>::writeRegisters() {
    const TargetAddress address(static_cast<std::uint64_t>(this->image(kAddressImage)),
                                this->thread().addressKind(), 0);
    if (compressed(this->thread().GetIsaModeAt(address, 0, 0))) {
        this->setAddrOffset(this->getAddrOffset() | 1u);
        const int range = this->getMaskRange();
        if (range == 1 || range == 2) {
            // In range mode the mask image holds an address, so it needs the same bit 0. With
            // range 0 it is a real mask, and setting bit 0 there would change which addresses
            // match.
            this->setAddrMask(this->getAddrMask() | 1u);
        }
    }
    return MipsTriggerImpl<T>::writeRegisters();
}

template <typename T>
bool MipsCodeTrigger<T>::isRangeCapable() {
    return this->bit(kControlImage, kCodeRangeImplementedBit);
}

// ---- MipsDataTrigger ----

template <typename T>
void MipsDataTrigger<T>::setCycle(int cycle) {
    // Both exclusions are set first and the wanted ones then cleared, so nothing remains of an
    // earlier cycle. Cycle 1 clears no-load and matches loads, 2 clears no-store and matches
    // stores, and 3 clears both.
    this->set_bit(kControlImage, kNoLoadBit, true);
    this->set_bit(kControlImage, kNoStoreBit, true);
    switch (cycle) {
    case 1:
        this->set_bit(kControlImage, kNoLoadBit, false);
        break;
    case 2:
        this->set_bit(kControlImage, kNoStoreBit, false);
        break;
    case 3:
        this->set_bit(kControlImage, kNoLoadBit, false);
        this->set_bit(kControlImage, kNoStoreBit, false);
        break;
    default:
        refuse(kInvalidCycle);
    }
}

template <typename T>
bool MipsDataTrigger<T>::isTuple() {
    return this->accessor().has_tuples() && this->bit(kComplexImage, kDataTupleBit);
}

// Only the tuple bit changes. The data half keeps its enables, qualifier and pass count, since it
// is the half that fires for the pair.
template <typename T>
void MipsDataTrigger<T>::setTuple(bool tuple) {
    this->set_bit(kComplexImage, kDataTupleBit, tuple);
}

template <typename T>
bool MipsDataTrigger<T>::isRangeCapable() {
    const std::int32_t position = this->thread().GetDataBreakpointLayout().range_bit;
    // A negative position means the layout has no range bit. The test must come before the cast,
    // which would turn -1 into a huge unsigned number.
    return position >= 0 && this->bit(kControlImage, static_cast<unsigned>(position));
}

// ---- Creation and writing ----

template <typename T>
std::shared_ptr<MipsTrigger>
make_code_trigger(CThreadMIPS& thread, drseg::breakpoint_accessor& accessor, std::int32_t index) {
    return std::make_shared<MipsCodeTrigger<T>>(thread, accessor, index);
}

template <typename T>
std::shared_ptr<MipsTrigger>
make_data_trigger(CThreadMIPS& thread, drseg::breakpoint_accessor& accessor, std::int32_t index) {
    return std::make_shared<MipsDataTrigger<T>>(thread, accessor, index);
}

// The virtual `writeRegisters` runs first, so a code trigger gets its ISA bit adjustment before
// the flush. `accessor()` belongs to the base template and not to `MipsTrigger`, so one cast per
// register width is needed; the two cover both code and data triggers.
bool apply_mips_trigger(MipsTrigger& trigger) {
    const bool written = trigger.writeRegisters();
    if (auto* narrow = dynamic_cast<MipsTriggerImpl<std::uint32_t>*>(&trigger)) {
        narrow->accessor().flush();
    } else if (auto* wide = dynamic_cast<MipsTriggerImpl<std::uint64_t>*>(&trigger)) {
        wide->accessor().flush();
    }
    return written;
}

// The member definitions are in this source file and the header declares these instantiations
// extern, so other files link against the ones made here. A further register width would need its
// own set, including the two factory functions below.
template class MipsTriggerImpl<std::uint32_t>;
template class MipsTriggerImpl<std::uint64_t>;
template class MipsCodeTrigger<std::uint32_t>;
template class MipsCodeTrigger<std::uint64_t>;
template class MipsDataTrigger<std::uint32_t>;
template class MipsDataTrigger<std::uint64_t>;

template std::shared_ptr<MipsTrigger>
make_code_trigger<std::uint32_t>(CThreadMIPS&, drseg::breakpoint_accessor&, std::int32_t);
template std::shared_ptr<MipsTrigger>
make_code_trigger<std::uint64_t>(CThreadMIPS&, drseg::breakpoint_accessor&, std::int32_t);
template std::shared_ptr<MipsTrigger>
make_data_trigger<std::uint32_t>(CThreadMIPS&, drseg::breakpoint_accessor&, std::int32_t);
template std::shared_ptr<MipsTrigger>
make_data_trigger<std::uint64_t>(CThreadMIPS&, drseg::breakpoint_accessor&, std::int32_t);

} // namespace mips_triggers
