#include "debug/threads/thread_factory.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "foundation/log/logger.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <stdexcept>

namespace {

using thread_factory::ThreadModel;

class silent_logger : public zel::logger {
protected:
    void do_log(int, const std::string&, const std::string&) override {}
};

// What the maker of the tests was handed.
struct MakerCall {
    STPID id;
    CommsPtr comms;
    std::uint32_t processorType = 0;
    CGenericThread* parent = nullptr;
    int count = 0;
};

ThreadMaker RecordingMaker(MakerCall& call) {
    return [&call](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                   CGenericTarget*, zel::logger&, CGenericThread* parent) {
        ++call.count;
        call.id = id;
        call.comms = comms;
        call.processorType = processor.processorType;
        call.parent = parent;
        return std::unique_ptr<CGenericThread>(new xq_test::model_thread(comms, id, processor));
    };
}

ProcessorEntry EntryOfType(std::uint32_t type) {
    ProcessorEntry entry;
    entry.processorType = type;
    return entry;
}

TEST(ThreadFactory, ProcessorTypeCodesNameTheirModels) {
    const struct {
        std::uint32_t code;
        ThreadModel model;
    } cases[] = {
        {0x0800, ThreadModel::none},      {0x0801, ThreadModel::arm7},
        {0x1000, ThreadModel::qlv1},      {0x1100, ThreadModel::oskelt},
        {0x1200, ThreadModel::korvaIp},   {0x1201, ThreadModel::none},
        {0x1210, ThreadModel::korvaIp},   {0x1211, ThreadModel::korvaIp},
        {0x1212, ThreadModel::none},      {0x1220, ThreadModel::pyrn},
        {0x1221, ThreadModel::pyrn2},     {0x1222, ThreadModel::korvaIp},
        {0x1223, ThreadModel::none},      {0x1298, ThreadModel::pyrn2},
        {0x1299, ThreadModel::korvaIp},   {0x1300, ThreadModel::korva2},
        {0x1302, ThreadModel::korva2},    {0x1303, ThreadModel::none},
        {0x1800, ThreadModel::jov},       {0x2000, ThreadModel::mips32},
        {0x2001, ThreadModel::mips64},    {0x2002, ThreadModel::mipsCoherenceManager},
        {0x2003, ThreadModel::none},      {0x4000, ThreadModel::crb},
        {0xF000, ThreadModel::i386},      {0xFD00, ThreadModel::shader},
        {0xFE00, ThreadModel::gdbServer}, {0xFFFF, ThreadModel::none},
        {0x0, ThreadModel::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thread_factory::ModelForProcessorType(c.code), c.model) << std::hex << c.code;
    }
}

TEST(ThreadFactory, CodesWithoutARegisteredModelAreNotRecognised) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    silent_logger logger;
    MakerCall call;
    thread_factory::ScopedModel mips32(ThreadModel::mips32, RecordingMaker(call));
    // Unknown codes, codes of models not registered, and the neighbours of a registered one.
    for (std::uint32_t code : {0x0800u, 0x2001u, 0x2003u, 0x1fffu, 0x1220u}) {
        try {
            CreateThread(STPID(), comms, EntryOfType(code), nullptr, logger, nullptr);
            ADD_FAILURE() << std::hex << code << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Processor type not recognised") << std::hex << code;
        }
    }
    EXPECT_EQ(call.count, 0);
}

TEST(ThreadFactory, BuildsTheRegisteredModelWithTheCallersArguments) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    silent_logger logger;
    xq_test::model_thread parent(comms);
    const STPID id = STPID::ForThread(STPIDCore(VrellSerialNum("ZA-zez 00042"), 0, 1), 1);

    // The coherence manager is never given the parent; the other models are.
    const struct {
        ThreadModel model;
        std::uint32_t code;
        bool parentPassed;
    } cases[] = {
        {ThreadModel::mips32, 0x2000, true},
        {ThreadModel::pyrn, 0x1220, true},
        {ThreadModel::korvaIp, 0x1299, true},
        {ThreadModel::mipsCoherenceManager, 0x2002, false},
    };
    for (const auto& c : cases) {
        MakerCall call;
        thread_factory::ScopedModel model(c.model, RecordingMaker(call));
        std::unique_ptr<CGenericThread> thread =
            CreateThread(id, comms, EntryOfType(c.code), nullptr, logger, &parent);
        ASSERT_TRUE(thread) << std::hex << c.code;
        EXPECT_EQ(call.count, 1);
        EXPECT_EQ(thread->id(), id);
        EXPECT_EQ(call.comms, comms);
        EXPECT_EQ(call.processorType, c.code);
        EXPECT_EQ(call.parent, c.parentPassed ? &parent : nullptr) << std::hex << c.code;
    }
}

TEST(ThreadFactory, AFailingModelAndAnUnregisteredOneLeaveNothingBehind) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    silent_logger logger;
    {
        thread_factory::ScopedModel failing(ThreadModel::mips64,
                                            [](const STPID&, const CommsPtr&, const ProcessorEntry&,
                                               CGenericTarget*, zel::logger&,
                                               CGenericThread*) -> std::unique_ptr<CGenericThread> {
                                                throw std::runtime_error("the core did not answer");
                                            });
        EXPECT_THROW(
            try {
                CreateThread(STPID(), comms, EntryOfType(0x2001), nullptr, logger, nullptr);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "the core did not answer");
                throw;
            },
            std::runtime_error);
    }
    // The registration ended with its scope.
    EXPECT_THROW(CreateThread(STPID(), comms, EntryOfType(0x2001), nullptr, logger, nullptr),
                 std::runtime_error);
    // Comms references held by a failed construction are released.
    EXPECT_EQ(comms.use_count(), 1);
}

} // namespace
