// The MIPS call stack's exception frames over a model target: the exception entry points that
// Status, Cause, EBase, IntCtl and Config3 give, as tables of cases on a 32-bit and a 64-bit
// thread; and the saved contexts an exception frame's caller is read from, with an evaluator
// standing in for the expression context (it answers the texts a test gives and records every
// text asked) and a kernel plug-in's names on the thread's comms.

#include "debug/callstack/mips/mips_call_stack.h"

#include "debug/callstack/frame_expressions.h"
#include "debug/osaware/kernel_context_layout.h"
#include "debug/osaware/no_os_comms.h"
#include "debug/tests/support/model_comms.h"
#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/mips/mips64_thread.h"
#include "debug/threads/mips/tests/support/mips_entry.h"
#include "targets/mips_register_blocks.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kStatus = 84;
constexpr std::uint32_t kCause = 85;
constexpr std::uint32_t kEpc = 86;
constexpr std::uint32_t kIntCtl = 116;
constexpr std::uint32_t kEBase = 119;
constexpr std::uint64_t kUpper = 0xffffffff00000000;

// Answers the texts it was given, records every text asked.
class table_expressions : public FrameExpressions {
public:
    FrameExpressionValue Evaluate(CGenericThread&, const std::string& text,
                                  FrameExpressionForm form) override {
        asked.push_back(text);
        forms.push_back(form);
        FrameExpressionValue value;
        const auto found = answers.find(text);
        if (found != answers.end()) {
            value.read = true;
            value.number = variant(found->second);
        }
        return value;
    }

    std::map<std::string, std::uint32_t> answers;
    std::vector<std::string> asked;
    std::vector<FrameExpressionForm> forms;
};

// A kernel plug-in's answers on the thread's comms.
class layout_comms : public NoOSComms, public KernelContextSource, public KernelContextLayout {
public:
    explicit layout_comms(const CommsPtr& raw) : NoOSComms(raw) {}
    KernelContextLayout* ContextLayout() override { return this; }
    bool OverlaysCoreRegisters() override { return overlays; }
    std::string ResolvedTypeName(const std::string& name) override { return "struct " + name; }
    std::string ContextMemberName(std::int32_t reg) override {
        return reg == 66 ? "pc" : "saved[" + std::to_string(reg) + "]";
    }
    bool overlays = true;
};

template <class Thread>
class exception_target {
public:
    explicit exception_target(std::vector<std::uint32_t> configs = {0x80000000u, 0x80000000u}) {
        comms = boost::make_shared<xq_test::model_comms>();
        ProcessorEntry entry = xq_test::mips_entry(0x2001, std::move(configs));
        entry.threadWord = 1;
        thread = std::make_unique<Thread>(
            STPID::ForCore(STPIDCore(VrellSerialNum("BusBlaster 00044"), 0, 0)), comms, entry,
            nullptr, nullptr);
        previous = SetFrameExpressions(expressions);
    }
    ~exception_target() { SetFrameExpressions(previous); }

    CCallStack_MIPS& stack() { return *static_cast<CCallStack_MIPS*>(thread->callStack()); }
    // A register of the general block (the general registers, Status, Cause, EPC, ...) or a
    // single register (IntCtl, EBase), of the thread's width.
    void SetRegister(std::uint32_t number, std::uint64_t value, bool wide) {
        comms->registers[number] =
            wide ? integer_variant(value) : integer_variant(static_cast<std::uint32_t>(value));
        const auto slots =
            targets::mips::block_slots(targets::mips::kCategoryGeneral, wide ? 8 : 4, false);
        std::vector<std::uint8_t> block(targets::mips::block_size(slots));
        std::size_t offset = 0;
        for (const targets::mips::block_slot& slot : slots) {
            const auto found = comms->registers.find(slot.number);
            const std::uint64_t word =
                found != comms->registers.end() ? found->second.to_uint64() : 0;
            std::memcpy(block.data() + offset, &word, slot.size);
            offset += slot.size;
        }
        comms->registerBlocks[targets::mips::kCategoryGeneral] = block;
    }
    // A register that cannot be read: the general block's read fails, or the single registers'.
    void RemoveRegister(std::uint32_t number) {
        comms->registers.erase(number);
        if (number != kIntCtl && number != kEBase) {
            comms->registerBlocks.erase(targets::mips::kCategoryGeneral);
        } else {
            comms->Fail("ReadRegisters");
        }
    }

    boost::shared_ptr<xq_test::model_comms> comms;
    std::unique_ptr<Thread> thread;
    std::shared_ptr<table_expressions> expressions = std::make_shared<table_expressions>();
    std::shared_ptr<FrameExpressions> previous;
};

// ---- The exception entry points. ----

struct vector_case {
    const char* name;
    std::uint32_t status;
    std::uint32_t cause;
    std::uint32_t intctl;
    std::uint64_t ebase;
    std::uint32_t config3;
    bool sixtyFour;
    std::set<std::uint64_t> expected;
};

std::set<std::uint64_t> VectoredSet(std::uint64_t e, std::uint64_t spacing, int count) {
    std::set<std::uint64_t> set{e, e + 0x180};
    for (int n = 0; n < count; ++n) {
        set.insert(e + 0x200 + static_cast<std::uint64_t>(n) * spacing);
    }
    return set;
}

const std::set<std::uint64_t> kBootSet{0xbfc00180, 0xbfc00200, 0xbfc00300, 0xbfc00380, 0xbfc00400};

std::vector<vector_case> VectorCases() {
    return {
        {"BEV set", 1u << 22, 0, 0, 0x80000000, 0, false, kBootSet},
        {"BEV set, 64-bit",
         1u << 22,
         0,
         0,
         kUpper | 0x80000000,
         0,
         true,
         {kUpper | 0xbfc00180, kUpper | 0xbfc00200, kUpper | 0xbfc00300, kUpper | 0xbfc00380,
          kUpper | 0xbfc00400}},
        {"BEV set, IV set, VS 1", 1u << 22, 1u << 23, 1u << 5, 0x80000000, 1u << 5, false,
         kBootSet},
        {"BEV clear, IV clear: EBase without its low 12 bits",
         0,
         0,
         1u << 5,
         0x80012abc,
         0,
         false,
         {0x80012000, 0x80012180, 0x80012200}},
        {"BEV clear, IV clear, 64-bit",
         0,
         0,
         0,
         kUpper | 0x9fc01000,
         0,
         true,
         {kUpper | 0x9fc01000, kUpper | 0x9fc01180, kUpper | 0x9fc01200}},
        {"IV set, VS 0: not vectored",
         0,
         1u << 23,
         0,
         0x80001000,
         1u << 5,
         false,
         {0x80001000, 0x80001180, 0x80001200}},
        {"IV set, VS 1, Config3 bit 5: eight vectors", 0, 1u << 23, 1u << 5, 0x80001000, 1u << 5,
         false, VectoredSet(0x80001000, 32, 8)},
        {"IV set, VS 1, without Config3 bit 5: 64 vectors", 0, 1u << 23, 1u << 5, 0x80001000, 0,
         false, VectoredSet(0x80001000, 32, 64)},
        {"IV set, VS 4 (IntCtl's other bits set)", 0, 1u << 23, 0xfc000000u | 4u << 5 | 0x1f,
         0x80001000, 1u << 5, false, VectoredSet(0x80001000, 128, 8)},
        {"IV set, VS 2, 64-bit", 0, 1u << 23, 2u << 5, kUpper | 0x80004000, 1u << 5, true,
         VectoredSet(kUpper | 0x80004000, 64, 8)},
    };
}

template <class Thread>
void CheckVectors(const vector_case& row) {
    exception_target<Thread> target({0x80000000u, 0x80000000u, 0x80000000u, row.config3});
    target.SetRegister(kStatus, row.status, row.sixtyFour);
    target.SetRegister(kCause, row.cause, row.sixtyFour);
    target.SetRegister(kIntCtl, row.intctl, row.sixtyFour);
    target.SetRegister(kEBase, row.ebase, row.sixtyFour);
    target.stack().BuildExceptionVectors();
    EXPECT_EQ(target.stack().exceptionVectors(), row.expected) << row.name;
    // The unwinder's question of an address.
    for (std::uint64_t address : row.expected) {
        EXPECT_TRUE(
            target.stack().IsScanBoundary(TargetAddress(address, target.thread->addressKind())))
            << row.name;
    }
}

TEST(mips_exception_vectors, from_the_exception_registers) {
    for (const vector_case& row : VectorCases()) {
        if (row.sixtyFour) {
            CheckVectors<CThreadMIPS64>(row);
        } else {
            CheckVectors<CThreadMIPS32>(row);
        }
    }
}

// A register that cannot be read, or comms that refuse it, leave the set as it was (empty after
// Clear), and the unwinding goes on without new entry points. EBase and IntCtl are read only
// where the vectors depend on them: boot vectors need neither.
TEST(mips_exception_vectors, a_register_that_cannot_be_read_leaves_the_set) {
    for (std::uint32_t missing : {kStatus, kCause, kEBase, kIntCtl}) {
        exception_target<CThreadMIPS32> target;
        target.SetRegister(kStatus, 0, false);
        target.SetRegister(kCause, 0, false);
        target.SetRegister(kIntCtl, 0, false);
        target.SetRegister(kEBase, 0x80001000, false);
        target.stack().BuildExceptionVectors();
        const std::set<std::uint64_t> built{0x80001000, 0x80001180, 0x80001200};
        ASSERT_EQ(target.stack().exceptionVectors(), built);
        // Vectored now, at another base: every one of the four is needed.
        target.SetRegister(kCause, 1u << 23, false);
        target.SetRegister(kIntCtl, 1u << 5, false);
        target.SetRegister(kEBase, 0x80002000, false);
        target.RemoveRegister(missing);
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_NO_THROW(target.stack().BuildExceptionVectors());
            EXPECT_EQ(target.stack().exceptionVectors(),
                      pass == 0 ? built : std::set<std::uint64_t>())
                << missing;
            target.stack().Clear();
        }
    }
    exception_target<CThreadMIPS32> boot;
    boot.SetRegister(kStatus, 1u << 22, false);
    boot.SetRegister(kCause, 1u << 23, false);
    boot.RemoveRegister(kEBase);
    boot.stack().BuildExceptionVectors();
    EXPECT_EQ(boot.stack().exceptionVectors(), kBootSet);
    EXPECT_TRUE(boot.comms->CallsOf("ReadRegisters").empty());
}

// ---- The saved contexts. ----

// A frame of the stack with its caller's info to be filled.
struct context_frame {
    explicit context_frame(CCallStack_MIPS& stack)
        : frame(stack.CreateStandaloneFrame(TargetAddress(0x80001000, TargetAddress::kind_32))) {}
    CFrameInfo& caller() { return *frame->GetUnwoundFrameInfo(); }
    std::shared_ptr<CStackFrame> frame;
};

std::string Member(const std::string& type, const std::string& base, int reg) {
    return "(((" + type + " *)" + base + ")->gp.r[" + std::to_string(reg) + "])";
}

TEST(mips_kernel_contexts, successive_links_of_the_chain) {
    exception_target<CThreadMIPS32> target;
    const std::string first = "((*(reg_t**)(_chain_chn))[%d])";
    const std::string second = "((*(reg_t**)(&(((*(reg_t**)(_chain_chn))[0]))))[%d])";
    const auto element = [](std::string link, int index) {
        return link.replace(link.find("%d"), 2, std::to_string(index));
    };
    for (const auto& [link, offset] :
         std::vector<std::pair<std::string, std::uint32_t>>{{first, 0x100}, {second, 0x200}}) {
        const std::string base = element(link, 4);
        for (int reg = 1; reg < 32; ++reg) {
            target.expressions->answers[Member("KRN_CTX_T", base, reg)] = offset + reg;
        }
        target.expressions->answers["((KRN_CTX_T *)" + base + ")->gp.epc"] = 0x80004000 + offset;
        target.expressions->answers[element(link, 2) + "-4"] = 0x80005000 + offset;
    }
    for (std::uint32_t offset : {0x100u, 0x200u}) {
        context_frame frame(target.stack());
        TargetAddress pc;
        ASSERT_TRUE(
            target.stack().RecoverFromKernelContext(*frame.frame, pc, CCallStack_MIPS::kChainKind));
        // The pc is element 2 less 4, not the context's pc member.
        EXPECT_EQ(pc.value, 0x80005000u + offset);
        EXPECT_EQ(frame.caller().GetRegisterValue(mips_frame::kEpc).to_uint64(),
                  0x80005000u + offset);
        EXPECT_EQ(frame.caller().GetRegisterValue(0).to_uint64(), 0u);
        for (int reg = 1; reg < 32; ++reg) {
            EXPECT_EQ(frame.caller().GetRegisterValue(reg).to_uint64(), offset + reg);
            EXPECT_EQ(frame.caller().GetRegisterState(reg), CFrameInfo::kKnown);
        }
        EXPECT_EQ(frame.caller().GetRegisterValue(mips_frame::kFrameBase).to_uint64(), offset + 30);
    }
    for (FrameExpressionForm form : target.expressions->forms) {
        EXPECT_EQ(form, FrameExpressionForm::kKernelContext);
    }
}

TEST(mips_kernel_contexts, the_one_chained_context_is_used_once) {
    exception_target<CThreadMIPS32> target;
    const std::string base = "(((reg_t *)_chain_ctx)[0])";
    for (int reg = 1; reg < 32; ++reg) {
        target.expressions->answers[Member("KRN_CTX_T", base, reg) + (reg == 27 ? "+1" : "")] =
            0x40 + reg;
    }
    target.expressions->answers["((KRN_CTX_T *)" + base + ")->gp.epc"] = 0x80002000;
    context_frame frame(target.stack());
    TargetAddress pc;
    // Without element 1 the pc is the context's member.
    ASSERT_TRUE(target.stack().RecoverFromKernelContext(*frame.frame, pc,
                                                        CCallStack_MIPS::kChainContextKind));
    EXPECT_EQ(pc.value, 0x80002000u);
    EXPECT_EQ(frame.caller().GetRegisterValue(27).to_uint64(), 0x40u + 27);
    EXPECT_EQ(target.expressions->asked.back(), "(((reg_t *)_chain_ctx)[1])-4");
    // A second frame through it ends the stack.
    context_frame next(target.stack());
    target.expressions->asked.clear();
    EXPECT_FALSE(target.stack().RecoverFromKernelContext(*next.frame, pc,
                                                         CCallStack_MIPS::kChainContextKind));
    EXPECT_TRUE(target.expressions->asked.empty());
    EXPECT_FALSE(next.caller().HasRegister(1));
}

TEST(mips_kernel_contexts, the_plug_in_names_type_and_members) {
    exception_target<CThreadMIPS32> target;
    auto comms = boost::make_shared<layout_comms>(target.comms);
    target.thread->SetComms(comms);
    const std::string base = "(&_KRN_schedule->deferred->savedContext)";
    for (int reg = 1; reg < 32; ++reg) {
        target.expressions
            ->answers["(((struct KRN_CTX_T *)" + base + ")->saved[" + std::to_string(reg) + "])"] =
            0x500 + reg;
    }
    target.expressions->answers["((struct KRN_CTX_T *)" + base + ")->pc"] = 0x80003000;
    context_frame frame(target.stack());
    TargetAddress pc;
    ASSERT_TRUE(target.stack().RecoverFromKernelContext(*frame.frame, pc,
                                                        CCallStack_MIPS::kDeferredContextKind));
    EXPECT_EQ(pc.value, 0x80003000u);
    EXPECT_EQ(frame.caller().GetRegisterValue(31).to_uint64(), 0x500u + 31);
    // Reads stop at the first register that cannot be read; those before stay.
    target.expressions->answers.erase("(((struct KRN_CTX_T *)" + base + ")->saved[9])");
    context_frame partial(target.stack());
    EXPECT_FALSE(target.stack().RecoverFromKernelContext(*partial.frame, pc,
                                                         CCallStack_MIPS::kDeferredContextKind));
    EXPECT_EQ(partial.caller().GetRegisterValue(8).to_uint64(), 0x500u + 8);
    EXPECT_FALSE(partial.caller().HasRegister(9));
    EXPECT_FALSE(partial.caller().HasRegister(10));
}

// Which context an exception frame's caller is read from: k0's for a prologue that stored
// through k0, the one chained context while "_chain_ctx" can be read, else the chain of links;
// the first member read tells.
TEST(mips_kernel_contexts, the_frame_chooses_the_context) {
    struct row {
        bool k0;
        bool chain;
        bool chainContextReadable;
        std::string firstRead;
    };
    const std::vector<row> rows = {
        {true, false, false, "(((KRN_CTX_T *)$$k0)->gp.r[1])"},
        {true, true, true, "(((KRN_CTX_T *)$$k0)->gp.r[1])"},
        {false, true, true, "(((KRN_CTX_T *)(((reg_t *)_chain_ctx)[0]))->gp.r[1])"},
        {false, true, false, "(((KRN_CTX_T *)((*(reg_t**)(_chain_chn))[4]))->gp.r[1])"},
    };
    for (const row& r : rows) {
        exception_target<CThreadMIPS32> target;
        if (r.chainContextReadable) {
            target.expressions->answers["_chain_ctx"] = 0x80008000;
        }
        context_frame frame(target.stack());
        mips_unwind::PrologueAnalysis analysis;
        analysis.exceptionFrame = true;
        analysis.k0ContextFrame = r.k0;
        analysis.chainException = r.chain;
        EXPECT_FALSE(target.stack().RecoverExceptionContext(*frame.frame, analysis));
        EXPECT_FALSE(analysis.exceptionFrame);
        const std::vector<std::string>& asked = target.expressions->asked;
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), "_chain_ctx");
        ASSERT_EQ(asked.size(), 2u) << r.firstRead;
        EXPECT_EQ(asked.back(), r.firstRead);
        EXPECT_EQ(target.expressions->forms.back(), FrameExpressionForm::kKernelContext);
    }
}

// An exception record whose register 17 cannot be read: the route fails with 0 to 16 stored.
TEST(mips_exception_record, a_register_that_cannot_be_read_fails_the_route) {
    exception_target<CThreadMIPS32> target;
    target.expressions->answers["xcp->epc"] = 0x80006000;
    for (int reg = 0; reg < 32; ++reg) {
        if (reg != 17) {
            target.expressions->answers["xcp->regs[" + std::to_string(reg) + "]"] = 0x700 + reg;
        }
    }
    context_frame frame(target.stack());
    mips_unwind::PrologueAnalysis analysis;
    analysis.exceptionFrame = true;
    EXPECT_FALSE(target.stack().RecoverExceptionContext(*frame.frame, analysis));
    EXPECT_FALSE(analysis.exceptionFrame);
    for (int reg = 0; reg < 17; ++reg) {
        EXPECT_EQ(frame.caller().GetRegisterValue(reg).to_uint64(), 0x700u + reg);
    }
    EXPECT_FALSE(frame.caller().HasRegister(17));
    EXPECT_FALSE(frame.frame->GetFrameInfo()->exceptionFrame);
    for (FrameExpressionForm form : target.expressions->forms) {
        EXPECT_EQ(form, FrameExpressionForm::kInteger);
    }
    // With it the caller is the record's.
    target.expressions->answers["xcp->regs[17]"] = 0x711;
    target.expressions->answers["xcp->regs[29]"] = 0x80100000;
    context_frame whole(target.stack());
    analysis.exceptionFrame = true;
    ASSERT_TRUE(target.stack().RecoverExceptionContext(*whole.frame, analysis));
    EXPECT_TRUE(analysis.exceptionFrame);
    EXPECT_TRUE(whole.frame->GetFrameInfo()->exceptionFrame);
    EXPECT_EQ(whole.caller().PCValue().value, 0x80006000u);
    EXPECT_EQ(whole.caller().CallSiteValue().value, 0x80006000u);
    EXPECT_EQ(analysis.frameAddress.value, 0x80100000u);
    EXPECT_EQ(whole.caller().GetRegisterValue(mips_frame::kFrameBase).to_uint64(), 0x700u + 30);
}

// Without a record or a kernel context the caller is at the core's EPC, with the live ra.
TEST(mips_exception_record, the_live_epc) {
    exception_target<CThreadMIPS32> target;
    target.SetRegister(kEpc, 0x80007001, false);
    target.SetRegister(31, 0x80007100, false);
    context_frame frame(target.stack());
    mips_unwind::PrologueAnalysis analysis;
    analysis.exceptionFrame = true;
    ASSERT_TRUE(target.stack().RecoverExceptionContext(*frame.frame, analysis));
    // The ISA bit goes: the interrupted code is compressed.
    EXPECT_EQ(frame.caller().PCValue().value, 0x80007000u);
    EXPECT_TRUE(static_cast<CFrameInfo_MIPS&>(frame.caller()).GetIsaBit());
    EXPECT_EQ(frame.caller().GetRegisterValue(31).to_uint64(), 0x80007100u);
    EXPECT_EQ(frame.frame->GetFrameInfo()->GetRegisterValue(mips_frame::kEpc).to_uint64(),
              0x80007001u);
    // An EPC that cannot be read fails the route and leaves the frame an exception frame.
    target.RemoveRegister(kEpc);
    context_frame unread(target.stack());
    analysis.exceptionFrame = true;
    EXPECT_FALSE(target.stack().RecoverExceptionContext(*unread.frame, analysis));
    EXPECT_TRUE(analysis.exceptionFrame);
}

} // namespace
