#pragma once

// The registers that are valid inside one call-stack frame, with how sure the unwinder is of
// each, and the facts about the frame that the unwinders find on the way (an exception or
// interrupt entry, a frame pointer, registers filled by a fallback).

#include "foundation/numbers/target_address.h"
#include "foundation/numbers/variant.h"

#include <cstdint>
#include <functional>
#include <map>

class CCallStack;

class CFrameInfo {
public:
    // Register states: absent, found by assumption, read from where the frame keeps it.
    static constexpr std::uint32_t kAbsent = 0;
    static constexpr std::uint32_t kUnverified = 1;
    static constexpr std::uint32_t kKnown = 2;
    // A role that the processor does not have.
    static constexpr std::int32_t kNoRegister = -1;

    struct RegisterEntry {
        std::uint32_t state = kAbsent;
        variant value;
    };
    using RegisterTable = std::map<std::int32_t, RegisterEntry>;

    explicit CFrameInfo(bool noAnalysis);
    CFrameInfo(const CFrameInfo&) = delete;
    CFrameInfo& operator=(const CFrameInfo&) = delete;
    virtual ~CFrameInfo();

    // Address kind of the frame's addresses (TargetAddress::kind_32 or kind_64) and the register
    // numbers of the four roles; the call-site and frame-base registers are pseudo registers
    // beyond the hardware set.
    virtual std::uint32_t GetAddressSizeKind() const = 0;
    virtual std::int32_t GetPcRegister() const = 0;
    virtual std::int32_t GetCallSiteRegister() const = 0;
    virtual std::int32_t GetStackPointerRegister() const = 0;
    virtual std::int32_t GetFrameBaseRegister() const = 0;

    // Inserts or replaces the entry. An empty value or the absent state removes it: a register
    // whose value could not be had is absent, never a known 0.
    void SetRegister(std::int32_t reg, const variant& value, std::uint32_t state);
    // The address as a 32-bit value for kind 1, a 64-bit one for kind 2 (nothing otherwise).
    void SetRegisterAddress(std::int32_t reg, const TargetAddress& address, std::uint32_t state);
    void SetPcAddress(const TargetAddress& address, std::uint32_t state);
    void RemoveRegister(std::int32_t reg);

    std::uint32_t GetRegisterState(std::int32_t reg) const;
    bool HasRegister(std::int32_t reg) const;
    // Empty when absent.
    variant GetRegisterValue(std::int32_t reg) const;
    // As GetRegisterValue; an unverified value marks the frame incomplete first (while the
    // owner unwinds).
    variant UseRegisterValue(std::int32_t reg);
    // Sets incomplete only while the owning call stack is unwinding.
    void MarkIncomplete(bool incomplete);

    // UseRegisterValue of a register, of the pc role and of the call-site role as an address of
    // this info's kind.
    TargetAddress RegisterValue(std::int32_t reg);
    TargetAddress PCValue();
    TargetAddress CallSiteValue();

    // A register's value as an address of this info's kind (an empty value gives address 0).
    virtual TargetAddress AsAddress(const variant& value) const;

    const RegisterTable& registers() const { return registers_; }

    bool incomplete = false;
    // Entered by an exception: the caller's pc is exact and the frame text marks an interrupt.
    bool exceptionFrame = false;
    // Entered by an interrupt whose context the operating system keeps.
    bool interruptFrame = false;
    // Frames built on this info skip symbol and prologue analysis.
    bool noAnalysis = false;
    // The caller's registers came from a fallback: the frame cannot be stepped out of.
    bool synthesised = false;
    // The frame's function keeps a frame pointer.
    bool framePointer = false;
    // The call stack that unwinds with this info; null until a frame is built on it.
    CCallStack* owner = nullptr;

private:
    RegisterTable registers_;
    std::function<void()> incompleteCallback_;
};
