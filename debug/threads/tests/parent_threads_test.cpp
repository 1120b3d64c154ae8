#include "debug/threads/parent_threads.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "foundation/tests/support/thrown_message.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using xq_test::model_comms;
using xq_test::model_thread;

// A thread the target made for another one, as the target's child creation makes it.
class ChildThread : public CGenericThread {
public:
    ChildThread(const CommsPtr& comms, const STPID& id, const ProcessorEntry& description,
                CGenericThread* parent)
        : CGenericThread(id, comms, description, nullptr, nullptr, nullptr, parent, 1) {}
    bool Connect(bool stateProcessing, bool& made) override {
        return CGenericThread::Connect(stateProcessing, made);
    }
    void Disconnect() override { CGenericThread::Disconnect(); }
};

// A comms that runs every OS thread on the hardware thread of its core.
class CoreMappingComms : public model_comms {
public:
    STPID TranslateSTPID(const STPID& target) override {
        STPID mapped = target;
        mapped.softwareThread = 0;
        return mapped;
    }
};

// A model that knows its precise core name.
class NamedThread : public model_thread {
public:
    using model_thread::model_thread;
    std::string GetCoreName(const std::string& familyName) override { return familyName + " 74K"; }
};

STPID SoftwareThread(std::uint16_t number) {
    STPID id = model_thread::DefaultId();
    id.softwareThread = number;
    return id;
}

ProcessorEntry WithFlags(std::uint32_t flags) {
    ProcessorEntry entry;
    entry.flags = flags;
    return entry;
}

} // namespace

TEST(ParentThreads, ChildrenShareTheirParentsMemoryMapsOnlyWhenAsked) {
    auto comms = boost::make_shared<model_comms>();
    model_thread parent(comms);
    EXPECT_EQ(test_support::message_of<std::runtime_error>([&] { parent.GetParentThread(); }),
              "ParentThread: This thread is not a child thread");
    EXPECT_FALSE(parent.SharesParentMemory());

    struct Case {
        std::uint32_t flags;
        bool shares;
    };
    for (const Case c : {Case{0, false}, Case{2, false}, Case{1, true}, Case{3, true}}) {
        SCOPED_TRACE(c.flags);
        parent.ClearMemoryMapsDirty();
        ChildThread child(comms, SoftwareThread(3), WithFlags(c.flags), &parent);
        EXPECT_EQ(&child.GetParentThread(), &parent);
        EXPECT_EQ(child.SharesParentMemory(), c.shares);

        child.MarkMemoryMapsDirty(2);
        child.MarkMemoryMapsDirty(1);
        EXPECT_EQ(child.MemoryMapsDirtyLevel(), 2u);
        EXPECT_EQ(parent.MemoryMapsDirtyLevel(), c.shares ? 2u : 0u);

        parent.MarkMemoryMapsDirty(3);
        child.ClearMemoryMapsDirty();
        EXPECT_EQ(child.MemoryMapsDirtyLevel(), 0u);
        EXPECT_EQ(parent.MemoryMapsDirtyLevel(), c.shares ? 0u : 3u);
    }
}

TEST(ParentThreads, AnswersOSQuestionsFromTheOSInformationAndIdentifier) {
    struct Case {
        const char* name;
        std::uint32_t osKind;
        bool kernelThread;
        bool hasStub;
        bool namesThread;
        bool hasInfo, stub, osThread, software, rtosOrTc, plain;
        std::uint8_t breakSize;
    };
    const Case cases[] = {
        {"bare core", 0, false, true, false, false, false, false, false, false, false, 4},
        {"linux core", 1, false, false, false, true, false, false, false, false, false, 0},
        {"linux kernel core", 1, true, false, false, true, false, true, false, false, false, 0},
        {"linux thread", 1, false, true, true, true, true, true, true, false, true, 4},
        {"rtos thread", 5, false, false, true, true, false, false, true, true, false, 4},
        {"rtos core", 9, false, false, false, true, false, false, false, true, false, 4},
        {"child thread", 10, false, false, true, true, false, false, true, false, true, 4},
        {"thread context", 11, false, false, true, true, false, false, true, true, false, 4},
    };
    auto comms = boost::make_shared<model_comms>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_thread thread(comms, c.namesThread ? SoftwareThread(4) : model_thread::DefaultId());
        COSInfo& info = thread.GetOSInfo();
        info.osKind = c.osKind;
        info.kernelThread = c.kernelThread;
        info.hasStub = c.hasStub;
        info.breakInstructionSize = 4;
        EXPECT_EQ(thread.HasOSInfo(), c.hasInfo);
        EXPECT_EQ(thread.HasOSStub(), c.stub);
        EXPECT_EQ(thread.IsOSThread(), c.osThread);
        EXPECT_EQ(thread.IsOSSoftwareThread(), c.software);
        EXPECT_EQ(thread.IsRtosOrTcKind(), c.rtosOrTc);
        EXPECT_EQ(thread.IsPlainOSThread(), c.plain);
        EXPECT_EQ(thread.GetOSBreakInstructionSize(), c.breakSize);
    }
}

TEST(ParentThreads, MapsIdentifiersThroughTheComms) {
    auto comms = boost::make_shared<CoreMappingComms>();
    model_thread thread(comms);
    EXPECT_TRUE(thread.IsMappedToThread(SoftwareThread(9)));
    EXPECT_TRUE(thread.IsMappedToThread(thread.id()));
    STPID elsewhere = model_thread::DefaultId();
    elsewhere.corePart.core = 1;
    EXPECT_FALSE(thread.IsMappedToThread(elsewhere));
    EXPECT_EQ(thread.MapOSThread(SoftwareThread(9)), SoftwareThread(9));
}

TEST(ParentThreads, ProcessorTypeTableGivesEachCodeItsNameAndRefinement) {
    struct Case {
        std::uint32_t type;
        const char* name;
        bool refined;
    };
    const Case cases[] = {
        {0x0801, "ARM7", false},
        {0x1000, "Belvar-KT4173", false},
        {0x1100, "Fasker-KT7406", false},
        {0x1200, "KORVA-120-0", false},
        {0x1210, "KORVA-121-0", false},
        {0x1211, "KORVA-121-1", false},
        {0x1222, "KORVA", true},
        {0x1220, "PYRN-110", false},
        {0x1221, "PYRN-120", false},
        {0x1298, "PYRN", true},
        {0x1299, "KORVA", true},
        {0x1300, "ZOV", true},
        {0x1301, "ZIB", true},
        {0x1302, "KUZ", true},
        {0x1800, "JOV", true},
        {0xFE00, "gdbserver", false},
        {0x2000, "MIPS", true},
        {0x2001, "MIPS", true},
        {0xF000, "i386", false},
        {0xFD00, "shader", false},
        {0x2002, "MIPS CM", false},
        {0x4000, "Custom Register Block", false},
        // Codes outside the table, 0 among them, and neighbours of codes in it.
        {0, "UNKNOWN", false},
        {0x2003, "UNKNOWN", false},
        {0x1223, "UNKNOWN", false},
        {0xFFFFFFFF, "UNKNOWN", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const ProcessorTypeName record = LookUpProcessorTypeName(c.type);
        EXPECT_STREQ(record.name, c.name);
        EXPECT_EQ(record.refined, c.refined);
    }
}

TEST(ParentThreads, NamesProcessorTypes) {
    struct Case {
        std::uint32_t type;
        bool stub;
        const char* typeName;
        const char* threadName;
    };
    const Case cases[] = {
        {0x1234, false, "UNKNOWN", "UNKNOWN"},
        {0x0801, false, "ARM7", "ARM7"},
        {0x1222, false, "KORVA", "KORVA 74K"},
        {0x1221, false, "PYRN-120", "PYRN-120"},
        {0x2000, false, "MIPS", "MIPS 74K"},
        {0x2000, true, "MIPS", "MIPS"},
        {0x2001, false, "MIPS", "MIPS 74K"},
        {0x0, false, "UNKNOWN", "UNKNOWN"},
        {0x2002, false, "MIPS CM", "MIPS CM"},
        {0xFE00, false, "gdbserver", "gdbserver"},
        {0x4000, false, "Custom Register Block", "Custom Register Block"},
    };
    auto comms = boost::make_shared<model_comms>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(CGenericThread::GetProcessorTypeName(c.type), c.typeName);
        ProcessorEntry entry;
        entry.processorType = c.type;
        NamedThread thread(comms, model_thread::DefaultId(), entry);
        thread.GetOSInfo().osKind = c.stub ? COSInfo::kLinux : COSInfo::kNoOS;
        thread.GetOSInfo().hasStub = c.stub;
        EXPECT_EQ(thread.GetThreadTypeName(), c.threadName);
    }
}
