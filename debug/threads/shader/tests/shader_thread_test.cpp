// The shader thread over the stand-in gdbserver: its record, registers, program image, source
// file and disassembly come from the gdbserver's shader side, and every effect is read back
// through a second path (the stand-in's state, nm on the image, stat on the file system).

#include "debug/threads/shader/shader_thread.h"

#include "debug/breakpoints/breakpoint_gdb_server.h"
#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/comms/remote_comms.h"
#include "debug/tests/support/gdbserver_process_target.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/run_requests.h"
#include "debug/threads/shader/shader_cpu_info.h"
#include "foundation/tests/support/scoped_environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint64_t kDescriptorAt = 0x1000;
constexpr std::uint16_t kShaderNumber = 7;

struct Descriptor {
    std::uint32_t number = 0;
    std::uint32_t api = 1;
    std::uint32_t kind = 0;
    std::uint64_t source = 0;
    std::uint64_t alternativeSource = 0;
    std::uint64_t codeLoad = 0;
    std::uint32_t codeSize = 0;
    std::uint64_t elf = 0;
    std::uint32_t elfSize = 0;
    // temp, vertex, shared, coeff, pixel, index, internal: the record's order.
    std::uint32_t counts[7] = {0, 0, 0, 0, 0, 0, 0};

    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> bytes(104, 0);
        auto put = [&bytes](std::size_t at, std::uint64_t value, std::size_t size) {
            for (std::size_t i = 0; i < size; ++i)
                bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        };
        put(4, number, 4);
        put(8, api, 4);
        put(12, kind, 4);
        put(16, source, 8);
        put(24, alternativeSource, 8);
        put(32, codeLoad, 8);
        put(48, codeSize, 4);
        put(52, elf, 8);
        put(60, elfSize, 4);
        for (std::size_t i = 0; i < 7; ++i)
            put(64 + 4 * i, counts[i], 4);
        return bytes;
    }
};

std::string CommandOutput(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    ::pclose(pipe);
    return text;
}

// The image's shade_ functions as nm lists them, by name.
std::map<std::string, std::uint64_t> NmFunctions(const std::string& image) {
    std::istringstream nm(CommandOutput(std::string(XQ_SHADER_IMAGE_NM) + " '" + image + "'"));
    std::string address, kind, name;
    std::map<std::string, std::uint64_t> functions;
    while (nm >> address >> kind >> name)
        if (kind == "T" && name.rfind("shade_", 0) == 0)
            functions[name] = std::stoull(address, nullptr, 16);
    return functions;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

class ShaderThreadTest : public ::testing::Test, protected xq_test::GdbServerProcessTarget {
protected:
    ShaderThreadTest() {
        thread_models::RegisterShaderModel();
        shaderId = server->id();
        // Of the gdbserver's own kind: the gdbserver is the shader's host thread.
        shaderId.softwareThread = kShaderNumber;
    }

    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/shader_thread_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        tmpDir = pattern;
        tmpSetting_.emplace("TMPDIR", tmpDir.c_str());
    }
    void TearDown() override {
        tmpSetting_.reset();
        EXPECT_EQ(::rmdir(tmpDir.c_str()), 0) << "something was left in " << tmpDir;
    }

    void Serve(const Descriptor& descriptor, std::uint32_t key = 0) {
        comms->PutMemory(kDescriptorAt, descriptor.Bytes());
        comms->shader->descriptorAddresses[shaderId] = kDescriptorAt;
        comms->shader->keys[shaderId] = key;
    }

    // Through the factory, as the target makes a child thread of the gdbserver.
    CThreadShader* Make() {
        CGenericThread* made =
            AddProcess(shaderId.softwareThread, CThreadShader::kProcessorType, shaderId.kind);
        return dynamic_cast<CThreadShader*>(made);
    }

    // A shader whose 0x40 bytes of code are loaded at 0x200000.
    CThreadShader* MakeWithCode() {
        Descriptor d;
        d.codeLoad = 0x200000;
        d.codeSize = 0x40;
        Serve(d);
        return Make();
    }

    STPID shaderId;
    std::string tmpDir;

private:
    std::optional<test_support::scoped_environment> tmpSetting_;
};

TEST_F(ShaderThreadTest, TheFactoryMakesAShaderThreadNamedByItsRecord) {
    struct Case {
        std::uint32_t number, api, kind;
        const char* name;
    };
    const Case cases[] = {
        {3, 1, 0, "03 vertex (OpenGLES2/3)"}, {12, 5, 2, "12 compute (Renderscript)"},
        {12, 7, 2, "12 compute (<api?>)"},    {0, 0, 1, "00 pixel (OpenGLES1)"},
        {105, 4, 3, "105 <type?> (HSA)"},     {1, 2, 0, "01 vertex (OpenGL Desktop)"},
        {2, 3, 2, "02 compute (OpenCL)"},
    };
    for (const Case& c : cases) {
        Descriptor d;
        d.number = c.number;
        d.api = c.api;
        d.kind = c.kind;
        Serve(d);
        shaderId.softwareThread = static_cast<std::uint16_t>(shaderId.softwareThread + 1);
        comms->shader->descriptorAddresses[shaderId] = kDescriptorAt;
        CThreadShader* thread = Make();
        ASSERT_NE(thread, nullptr) << c.name;
        EXPECT_EQ(thread->GetProcessorName(), c.name);
        // The thread talks to its own copy of the gdbserver connection.
        EXPECT_NE(thread->comms().get(), comms.get());
        ASSERT_NE(thread->GdbServer(), nullptr);
        EXPECT_NE(thread->GdbServer(), static_cast<GDB_RSPComms*>(comms.get()));
    }
}

TEST_F(ShaderThreadTest, WithoutARecordTheThreadHasNoRegistersAndUnknownNames) {
    // The gdbserver names no record for the thread: the record keeps its first state, whose
    // counts are 0, so only the fixed registers are built.
    CThreadShader* thread = Make();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetProcessorName(), "00 <type?> (<api?>)");
    EXPECT_EQ(thread->registerList().Entries().size(), 5u + 18u);
    EXPECT_EQ(thread->OwnSourcePath(), "");
    EXPECT_TRUE(comms->shader->loadAddresses.empty());

    // Without a host thread nothing is read at all.
    CThreadShader alone(shaderId, comms, server->description(), nullptr, nullptr);
    EXPECT_EQ(alone.GetProcessorName(), "00 <type?> (<api?>)");
    EXPECT_TRUE(alone.registerList().Entries().empty());
    EXPECT_EQ(alone.GdbServer(), static_cast<GDB_RSPComms*>(comms.get()));
}

// shared 2, coeff 1, temp 4: 8 common registers, 22 per instance.
Descriptor RegisterDescriptor() {
    Descriptor d;
    d.counts[0] = 4; // temp
    d.counts[2] = 2; // shared
    d.counts[3] = 1; // coeff
    return d;
}

constexpr std::uint32_t kCommon = 5 + 2 + 1;
constexpr std::uint32_t kPerInstance = 1 + 15 + 2 + 4;
// r3 follows inst, id0..id14, p0, pe, r0..r2.
constexpr std::uint32_t kR3Word = kCommon + 1 + 15 + 2 + 3;

std::vector<std::uint8_t> BlockImage() {
    std::vector<std::uint8_t> block(4 * (kCommon + 32 * kPerInstance));
    for (std::uint32_t w = 0; w < block.size() / 4; ++w)
        for (std::uint32_t i = 0; i < 4; ++i)
            block[4 * w + i] = static_cast<std::uint8_t>((0xA0000u + w) >> (8 * i));
    return block;
}

std::uint32_t BlockWord(const std::vector<std::uint8_t>& block, std::uint32_t word) {
    return block[4 * word] | block[4 * word + 1] << 8 | block[4 * word + 2] << 16 |
           static_cast<std::uint32_t>(block[4 * word + 3]) << 24;
}

TEST_F(ShaderThreadTest, PerInstanceRegistersAreNamedAndReadPerInstance) {
    Serve(RegisterDescriptor(), 0x20);
    comms->shader->registerBlocks[shaderId] = BlockImage();
    CThreadShader* thread = Make();
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(thread->registerList().Entries().size(), kCommon + kPerInstance);
    std::uint32_t base = 0, stride = 0;
    ASSERT_TRUE(thread->GetRegisterBankLayout(base, stride));
    EXPECT_EQ(base, 4 * kCommon);
    EXPECT_EQ(stride, 4 * kPerInstance);

    const RegisterSpecification r35 = thread->LookupRegisterByName("r3.5");
    EXPECT_EQ(r35.number, 0x5003u);
    EXPECT_EQ(r35.instance, 5u);
    EXPECT_EQ(thread->GetRegisterNameByIndex(r35.number, 0, r35.instance), "r3.5");
    EXPECT_EQ(thread->GetRegisterNameByIndex(r35.number, 0, CGenericThread::kNoRegister), "r3");

    integer_variant value;
    ASSERT_TRUE(thread->ReadRegisterValue(r35, value));
    const auto& block = comms->shader->registerBlocks[shaderId];
    EXPECT_EQ(value.to_uint64(), BlockWord(block, kR3Word + 5 * kPerInstance));
    // Without an instance: the register's own word; a common register is held once.
    ASSERT_TRUE(thread->ReadRegisterValue(thread->LookupRegisterByName("r3"), value));
    EXPECT_EQ(value.to_uint64(), BlockWord(block, kR3Word));
    ASSERT_TRUE(thread->ReadRegister("sh1", value));
    EXPECT_EQ(value.to_uint64(), BlockWord(block, 6));

    // A write lands in the instance's word of the gdbserver's block and nowhere else.
    const std::vector<std::uint8_t> before = block;
    ASSERT_TRUE(thread->WriteRegistersByIndex(r35, integer_variant(std::uint32_t(0x5EED))));
    for (std::uint32_t w = 0; w < before.size() / 4; ++w)
        EXPECT_EQ(BlockWord(block, w),
                  w == kR3Word + 5 * kPerInstance ? 0x5EEDu : BlockWord(before, w))
            << w;
}

TEST_F(ShaderThreadTest, WithoutLiveInstancesTheBlockIsNotRead) {
    Serve(RegisterDescriptor(), 0);
    comms->shader->registerBlocks[shaderId] = BlockImage();
    CThreadShader* thread = Make();
    ASSERT_NE(thread, nullptr);
    integer_variant value;
    ASSERT_TRUE(thread->ReadRegister("sh1", value));
    EXPECT_EQ(value.to_uint64(), 0u);
    EXPECT_EQ(comms->blockReads, 0u);
}

TEST_F(ShaderThreadTest, TheCallStackHasTheLiveFrameAtThePc) {
    Serve(RegisterDescriptor(), 0x1);
    comms->shader->registerBlocks[shaderId] = BlockImage();
    CThreadShader* thread = Make();
    ASSERT_NE(thread, nullptr);
    auto* stack = dynamic_cast<CCallStack_Shader*>(thread->callStack());
    ASSERT_NE(stack, nullptr);
    stack->UnwindFirstFrame();
    ASSERT_EQ(stack->FrameListSize(), 1u);
    auto* frame = dynamic_cast<CStackFrame_Shader*>(stack->GetCurrentFrame());
    ASSERT_NE(frame, nullptr);
    const auto& block = comms->shader->registerBlocks[shaderId];
    EXPECT_EQ(frame->GetFrameInfo()->PCValue().value, BlockWord(block, 0));
    variant value;
    for (std::int32_t n = 1; n <= 4; ++n) {
        ASSERT_TRUE(frame->ReadRegister(n, value)) << n;
        EXPECT_EQ(value.to_uint64(), BlockWord(block, static_cast<std::uint32_t>(n))) << n;
    }
}

TEST_F(ShaderThreadTest, CodeBreakpointsAreTheGdbServersHardwareBreakpoints) {
    comms->remoteBreakpoints = std::make_shared<xq_test::GdbServerComms::RemoteBreakpoints>();
    CThreadShader* thread = MakeWithCode();
    ASSERT_NE(thread, nullptr);
    CBreakpointRequest request;
    request.address = TargetAddress(0x200010, TargetAddress::kind_32);
    request.creation_kind = CThreadShader::kGdbServerImplementation;
    std::shared_ptr<CBreakpoint> made;
    ASSERT_TRUE(thread->CreateBreakpoint(made, request));
    ASSERT_NE(dynamic_cast<CBreakpointGdbServer*>(made.get()), nullptr);
    EXPECT_EQ(*comms->remoteBreakpoints,
              (xq_test::GdbServerComms::RemoteBreakpoints{{1, 0x200010}}));
    made.reset();
    EXPECT_TRUE(comms->remoteBreakpoints->empty());
    request.creation_kind = 0;
    EXPECT_FALSE(thread->CreateBreakpoint(made, request));
    EXPECT_EQ(made, nullptr);
}

TEST_F(ShaderThreadTest, InstanceNamesFollowTheLiveInstanceMask) {
    struct Case {
        std::uint32_t key;
        const char* name;
        std::uint32_t number;
        std::uint32_t instance;
    };
    const std::uint32_t none = 0xFFFF, noInstance = CGenericThread::kNoRegister;
    const Case cases[] = {
        {0x20, "r3.5", 0x5003, 5},
        {0x01, "r3.5", none, noInstance},
        {0, "r3.5", 0x5003, 5},
        {0x20, "r3.32", none, noInstance},
        {0x20, "r3.-1", none, noInstance},
        {0x20, "r3", 0x5003, noInstance},
        {0x20, "r3.", none, noInstance},
        {0x20, "q9.5", none, noInstance},
        {0x80000000, "sh0.31", 0x1000, 31},
    };
    std::uint16_t n = kShaderNumber;
    for (const Case& c : cases) {
        shaderId.softwareThread = n++;
        Serve(RegisterDescriptor(), c.key);
        CThreadShader* thread = Make();
        ASSERT_NE(thread, nullptr);
        const RegisterSpecification reg = thread->LookupRegisterByName(c.name);
        EXPECT_EQ(reg.number, c.number) << c.name << " key " << c.key;
        EXPECT_EQ(reg.instance, c.instance) << c.name << " key " << c.key;
    }
}

TEST_F(ShaderThreadTest, ARecordAskingForTooManyRegistersBuildsNone) {
    Descriptor d = RegisterDescriptor();
    d.counts[0] = 0x10000000;
    Serve(d, 0x1);
    CThreadShader* thread = Make();
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->registerList().Entries().empty());
    EXPECT_EQ(thread->LookupRegisterByName("pc").number, 0xFFFFu);
    // The counts are still reported as the record gives them.
    const auto properties = thread->description().cpuInfo->properties();
    ASSERT_EQ(properties.size(), 7u);
    EXPECT_EQ(properties[4].first, "num_temp");
}

TEST_F(ShaderThreadTest, TheImageIsLoadedAtTheCodeAddressWithTheSymbolsNmGives) {
    const std::string image = XQ_SHADER_IMAGE;
    ASSERT_FALSE(image.empty()) << "the MIPS image needs mipsel-linux-gnu-gcc and -nm";
    const std::vector<std::uint8_t> bytes = FileBytes(image);
    ASSERT_FALSE(bytes.empty()) << image;
    ASSERT_LT(bytes.size(), kDescriptorAt);
    const std::map<std::string, std::uint64_t> functions = NmFunctions(image);
    ASSERT_EQ(functions.size(), 2u) << "nm lists shade_main and shade_step";
    struct Case {
        std::uint64_t imageAt;
        std::uint64_t elfField;
        std::uint64_t load;
        const char* loadText;
    };
    // Only the low half of the image address is an address: one of only an upper half still
    // names an image, at 0.
    const Case cases[] = {{0x40000, 0x40000, 0x200000, "00200000"},
                          {0, 0x1234567800000000ull, 0x300000, "00300000"}};
    for (const Case& c : cases) {
        shaderId.softwareThread = static_cast<std::uint16_t>(shaderId.softwareThread + 1);
        comms->PutMemory(c.imageAt, bytes);
        Descriptor d;
        d.elf = c.elfField;
        d.elfSize = static_cast<std::uint32_t>(bytes.size());
        d.codeLoad = c.load;
        d.codeSize = 0x50;
        Serve(d);

        testing::internal::CaptureStdout();
        CThreadShader* thread = Make();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_NE(thread, nullptr);
        char expected[80];
        std::snprintf(expected, sizeof expected, "Load address 0x%s (elf: 0x%08x(0x%zx))\n",
                      c.loadText, static_cast<unsigned>(c.imageAt), bytes.size());
        EXPECT_EQ(printed, expected);
        EXPECT_EQ(comms->shader->loadAddresses[shaderId], c.loadText);

        ProgramFileContext* context = thread->GetProgramFileContext();
        ASSERT_NE(context, nullptr);
        for (const auto& [function, value] : functions) {
            TargetAddress found;
            ASSERT_TRUE(context->FindSymbolAddress(function, found, "")) << function;
            EXPECT_EQ(found.value, c.load + value) << function;
        }
    }
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ShaderThreadTest, TheSourceTextGoesToAFreshFileThatGoesWithTheThread) {
    const std::string text = "void main() { gl_FragColor = vec4(1.0, 0.5, 0.25, 1.0); }\n";
    struct Case {
        std::uint64_t source, alternative;
    };
    // The alternative address serves when the first is 0; only the low 32 bits are an address.
    for (const Case c : {Case{0x3000, 0x5000}, Case{0, 0x3000}, Case{0xFFFFFFFF00003000ull, 0}}) {
        std::vector<std::uint8_t> stored(text.begin(), text.end());
        stored.push_back(0);
        comms->PutMemory(0x3000, stored);
        comms->PutMemory(0x5000, {'x', 0});
        Descriptor d;
        d.source = c.source;
        d.alternativeSource = c.alternative;
        Serve(d);
        std::string path, directory;
        {
            CThreadShader thread(shaderId, comms, server->description(), target.get(), server);
            path = thread.OwnSourcePath();
            ASSERT_FALSE(path.empty());
            directory = path.substr(0, path.rfind('/'));
            EXPECT_EQ(path.substr(path.rfind('/') + 1), "shader_src");
            EXPECT_EQ(directory.substr(0, tmpDir.size() + 1), tmpDir + "/");
            struct stat st;
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            ASSERT_EQ(::stat(directory.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(Contents(path), text);
        }
        struct stat st;
        EXPECT_NE(::stat(path.c_str(), &st), 0) << path;
        EXPECT_NE(::stat(directory.c_str(), &st), 0) << directory;
    }
}

TEST_F(ShaderThreadTest, TheSourceFileIsNamedAfterTheImagesFirstSourceFile) {
    struct Case {
        const char* image;
        const char* name;
    };
    // "sub/.." would name the new directory's parent rather than a file in it.
    for (const Case& c :
         {Case{XQ_SHADER_IMAGE, "shader_image.c"}, Case{XQ_SHADER_IMAGE_DOTDOT, "shader_src"}}) {
        ASSERT_NE(std::string(c.image), "") << "the MIPS images need mipsel-linux-gnu-gcc";
        const std::vector<std::uint8_t> bytes = FileBytes(c.image);
        ASSERT_FALSE(bytes.empty()) << c.image;
        comms->PutMemory(0x40000, bytes);
        comms->PutMemory(0x3000, {'s', 'r', 'c', 0});
        Descriptor d;
        d.elf = 0x40000;
        d.elfSize = static_cast<std::uint32_t>(bytes.size());
        d.codeLoad = 0x200000;
        d.source = 0x3000;
        Serve(d);
        testing::internal::CaptureStdout();
        CThreadShader thread(shaderId, comms, server->description(), target.get(), server);
        testing::internal::GetCapturedStdout();
        const std::string path = thread.OwnSourcePath();
        ASSERT_FALSE(path.empty()) << c.image;
        EXPECT_EQ(path.substr(path.rfind('/') + 1), c.name);
        EXPECT_EQ(Contents(path), "src");
    }
}

TEST_F(ShaderThreadTest, NoSourceAddressMakesNoFile) {
    Serve(Descriptor());
    CThreadShader* thread = Make();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->OwnSourcePath(), "");
}

TEST_F(ShaderThreadTest, ASourceTextWithoutEndIsCutAtTheBound) {
    comms->shader->endlessFrom = 0x7000000;
    Descriptor d;
    d.source = 0x7000000;
    Serve(d);
    CThreadShader thread(shaderId, comms, server->description(), target.get(), server);
    struct stat st;
    ASSERT_EQ(::stat(thread.OwnSourcePath().c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), GDB_RSPComms::kMaxStringLength);
}

TEST_F(ShaderThreadTest, TheGdbServerDisassemblesInsideTheCodeOnly) {
    comms->shader->disassembly[0x200010] = {"fmad r0, r1, r2, r3", 6};
    comms->shader->disassembly[0x20003F] = {"nop", 2};
    CThreadShader* thread = MakeWithCode();
    ASSERT_NE(thread, nullptr);
    const auto dis = thread->CreateDisassembler();
    ASSERT_NE(dynamic_cast<Dis_Shader*>(dis.get()), nullptr);
    EXPECT_EQ(dis->GetSupportedIsaModes(), 0x10000u);

    DisassemblyRequest request;
    request.address = TargetAddress(0x200000, TargetAddress::kind_32);
    request.offset = 0x10;
    DisassemblyResult result;
    ASSERT_TRUE(dis->Disassemble(request, result));
    ASSERT_EQ(result.lines.size(), 1u);
    EXPECT_EQ(result.lines[0].mnemonic, "fmad r0, r1, r2, r3");
    EXPECT_EQ(result.size, 6u);
    EXPECT_EQ(result.isaMode, 0x10000u);
    EXPECT_NE(result.flowFlags & 0x8000u, 0u);

    request.offset = 0;
    request.address = TargetAddress(0x20003F, TargetAddress::kind_32);
    ASSERT_TRUE(dis->Disassemble(request, result));
    EXPECT_EQ(result.lines[0].mnemonic, "nop");
    // At the gdbserver's refusal, nothing is disassembled.
    request.address = TargetAddress(0x200020, TargetAddress::kind_32);
    EXPECT_FALSE(dis->Disassemble(request, result));
    EXPECT_EQ(comms->shader->disassemblyAsked,
              (std::vector<std::uint64_t>{0x200010, 0x20003F, 0x200020}));

    // Outside the code the gdbserver is not asked.
    for (std::uint64_t outside : {0x1FFFFFull, 0x200040ull, 0ull}) {
        request.address = TargetAddress(outside, TargetAddress::kind_32);
        EXPECT_FALSE(dis->Disassemble(request, result)) << outside;
    }
    EXPECT_EQ(comms->shader->disassemblyAsked.size(), 3u);
}

TEST_F(ShaderThreadTest, FixedAnswersOfTheModel) {
    CThreadShader* thread = MakeWithCode();
    ASSERT_NE(thread, nullptr);
    const std::vector<std::uint8_t> sizes = thread->GetInstrSizes();
    ASSERT_EQ(sizes.size(), 25u);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], i + 2);
    EXPECT_EQ(thread->GetRemoteBreakpointKind(), 1);
    EXPECT_EQ(thread->GetPCRegister().number, 0u);
    EXPECT_EQ(thread->GetSPRegister().number, 0xFFFFu);
    EXPECT_FALSE(thread->SupportsPlainCodeBreakpoints());
    EXPECT_TRUE(thread->SupportsBreakpointKind(1, 0, 4));
    EXPECT_FALSE(thread->SupportsBreakpointKind(1, 0, 1));
    EXPECT_FALSE(thread->SupportsBreakpointKind(2, 0, 4));
    try {
        thread->GetBreakpointInstruction(TargetAddress(0x200000, TargetAddress::kind_32), 0);
        ADD_FAILURE() << "no software breakpoint can be planted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to set hardware breakpoint (only one is allowed)");
    }
    const MemoryTypeMap types = thread->GetMemoryTypes();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types.at(0).name, "Ram");
    EXPECT_EQ(types.at(19).name, "Shader Code Ram");
    const MemoryTypeDescription code = thread->GetMemoryTypeDescription(19);
    EXPECT_EQ(code.FirstValue(), 0x200000u);
    EXPECT_EQ(code.SecondValue(), 0x40u);
    EXPECT_EQ(code.registerName, "0x00200000");
    EXPECT_EQ(thread->GetMemoryTypeDescription(0).SecondValue(), 0xFFFFFFFFu);
    EXPECT_EQ(thread->MapRegisterNumber(10003), 0x6003u);
}

// The step and stop questions of the thread base, asked through the base as its step engine and
// stop processing ask them.
TEST_F(ShaderThreadTest, StepsArePlannedByTheShaderAndStopsCarryNoCause) {
    CThreadShader* shader = MakeWithCode();
    ASSERT_NE(shader, nullptr);
    CGenericThread& thread = *shader;
    EXPECT_TRUE(thread.SupportsStepping());
    EXPECT_FALSE(thread.PrefersSingleStep());

    // Whatever the flags of the step: a step over a call, a redirected step, software and
    // hardware step flags, none at all.
    const std::uint32_t flagWords[] = {0, 0x4000, 0x8000, 0xC000, 0x20000, 0x20002, 0xFFFFFFFF};
    for (const std::uint32_t flags : flagWords) {
        SCOPED_TRACE(flags);
        EXPECT_TRUE(thread.IsStepFlagSet(flags));
        EXPECT_TRUE(thread.IsStepFlagClear(flags));
        CGenericThread::StepRecord step;
        step.flags = flags;
        const TargetAddress from(0x200010, TargetAddress::kind_32);
        TargetAddress next(0x200014, TargetAddress::kind_32);
        ThreadStopState stop;
        stop.kind = run_requests::kStepOver;
        bool skip = true;
        EXPECT_TRUE(thread.AnalyseStep(flags, step, from, next, stop, skip));
        // The plan leaves where the step goes to the instruction's length.
        EXPECT_EQ(next.value, 0x200014u);
        EXPECT_TRUE(skip);
    }

    // The default stepping method, whatever a user chose.
    for (const std::uint8_t chosen : {0, 1}) {
        thread.SetUserSteppingMethod(chosen);
        bool defaultMethod = false;
        bool userChoiceApplies = true;
        EXPECT_TRUE(thread.GetStepMethod(defaultMethod, userChoiceApplies));
        EXPECT_TRUE(defaultMethod);
        EXPECT_FALSE(userChoiceApplies);
    }
    // The base, here the gdbserver's own thread, offers no method.
    bool defaultMethod = true;
    bool userChoiceApplies = true;
    EXPECT_FALSE(server->GetStepMethod(defaultMethod, userChoiceApplies));
    EXPECT_FALSE(defaultMethod);
    EXPECT_FALSE(userChoiceApplies);

    // A stop has no reason of the shader's own and no cause text: the texts stay as they were,
    // where the base decoding would name a stop, a step or a reset.
    struct Stop {
        std::uint16_t first, second;
        std::uint32_t baseReason;
    };
    const Stop stops[] = {{0, 0, 6}, {0, 1, 9}, {0, 252, 7}, {0, 255, 4}, {1, 16, 13}, {2, 14, 13}};
    for (const Stop& c : stops) {
        SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.second));
        const StatusWords code(c.first, c.second);
        EXPECT_EQ(CGenericThread::DecodeCommonRunStatus(code), c.baseReason);
        thread.SetErrorCode(code);
        EXPECT_EQ(thread.DecodeRunStatus(), 0u);
        std::string text = "kind", detail = "cause";
        thread.DescribeErrorCode(code, text, detail);
        EXPECT_EQ(text, "kind");
        EXPECT_EQ(detail, "cause");
        // The code without a text of its own; none at all while the thread holds no code.
        char expected[64] = "";
        if (c.first != 0 || c.second != 0)
            std::snprintf(expected, sizeof expected, "= Cat<>:Code<0x%x>:'' ",
                          static_cast<unsigned>(c.first) << 16 | c.second);
        EXPECT_EQ(thread.ErrorDescription(), expected);
    }
}

// A step and a stop of a shader through the target's run control: what the gdbserver was asked
// is read back from its side, the PC from the register block it holds.
class ShaderRunControlTest : public ShaderThreadTest {
protected:
    static constexpr std::uint32_t kPc = 0x200010;
    // The gdbserver's length of the instruction at the PC.
    static constexpr std::uint32_t kLength = 6;

    void SetUp() override {
        ShaderThreadTest::SetUp();
        comms->remoteBreakpoints = std::make_shared<xq_test::GdbServerComms::RemoteBreakpoints>();
        target->SetBreakpointManager(std::make_shared<BreakpointManager>());
        std::vector<std::uint8_t> block = BlockImage();
        for (std::uint32_t i = 0; i < 4; ++i)
            block[i] = static_cast<std::uint8_t>(kPc >> (8 * i));
        comms->shader->registerBlocks[shaderId] = block;
        comms->shader->disassembly[kPc] = {"mov r0, r1", kLength};
        Descriptor d = RegisterDescriptor();
        d.codeLoad = 0x200000;
        d.codeSize = 0x40;
        Serve(d, 0x1);
        thread = Make();
        ASSERT_NE(thread, nullptr);
        thread->SetStopCount(7, 0);
        thread->SetRunState(2);
    }

    // Carries the request out as the release at the end of a connection does.
    bool Release(std::int32_t kind) {
        ThreadStopState request;
        request.kind = kind;
        thread->SetStopState(request);
        ThreadConnection connection(*thread, false);
        return target->OnThreadDisconnecting(*thread);
    }
    // Connects with state processing: the target learns how the thread stands.
    bool Look() {
        bool made = false;
        const bool connected = thread->Connect(true, made);
        if (made)
            thread->ForceDisconnect();
        return connected;
    }
    // The text of the run status the thread reports, as a script is shown it.
    std::string StopText() {
        std::uint32_t status = 0;
        return thread->QueryStatus(status) ? thread->GetThreadName(status) : "no status";
    }
    std::string Status() { return run_requests::StatusText(thread->stopState().status); }
    // The gdbserver reports the thread stopped with status: the request is over, with the texts
    // a script is shown, and no breakpoint is left at the gdbserver.
    void ExpectStop(std::uint32_t status, const char* text, const char* requestText) {
        comms->shader->stoppedStatus = status;
        ASSERT_TRUE(Look());
        EXPECT_EQ(Status(), "COMPLETED");
        EXPECT_EQ(StopText(), text);
        EXPECT_EQ(run_requests::RequestText(*thread, thread->stopState()), requestText);
        EXPECT_TRUE(comms->remoteBreakpoints->empty());
    }
    std::uint32_t PcInBlock() { return BlockWord(comms->shader->registerBlocks[shaderId], 0); }

    CThreadShader* thread = nullptr;
};

TEST_F(ShaderRunControlTest, AStepRunsToTheGdbServersBreakpointAfterTheInstruction) {
    ASSERT_TRUE(Release(run_requests::kSingleStep));
    // The instruction's length comes from the gdbserver's disassembly; the step's stop is one
    // of its hardware breakpoints, and the shader runs once.
    EXPECT_EQ(comms->shader->disassemblyAsked.front(), kPc);
    EXPECT_EQ(*comms->remoteBreakpoints,
              (xq_test::GdbServerComms::RemoteBreakpoints{{1, kPc + kLength}}));
    EXPECT_EQ(comms->shader->runRequests, std::vector<std::string>{"run 7"});
    EXPECT_EQ(Status(), "IN PROGRESS");
    EXPECT_EQ(PcInBlock(), kPc + kLength);

    // The gdbserver reports the stop at its breakpoint: the step is over there, and its
    // breakpoint is taken out again.
    ExpectStop(8, "BREAKPOINT", "SINGLE STEP to 0x00200016");
    TargetAddress pc;
    ASSERT_TRUE(thread->GetProgramCounterAddress(pc));
    EXPECT_EQ(pc.value, kPc + kLength);
    EXPECT_EQ(comms->shader->runRequests, std::vector<std::string>{"run 7"});
    EXPECT_EQ(thread->ErrorDescription(), "");
}

TEST_F(ShaderRunControlTest, AStopOfARunningShaderIsAskedOfTheGdbServer) {
    // Without a breakpoint the shader runs on.
    ASSERT_TRUE(Release(run_requests::kRun));
    EXPECT_EQ(comms->shader->runRequests, std::vector<std::string>{"run 7"});
    ASSERT_TRUE(Look());
    EXPECT_EQ(StopText(), "RUNNING...");
    EXPECT_EQ(PcInBlock(), kPc);

    ASSERT_TRUE(Release(run_requests::kStop));
    EXPECT_EQ(comms->shader->runRequests, (std::vector<std::string>{"run 7", "stop 7"}));
    // Stopped by the request, not at a breakpoint.
    ExpectStop(6, "STOPPED", "STOP");
}

// Comms that only speak the GDB remote protocol cannot be asked for the shader's side.
struct ProtocolOnlyComms : GDB_RSPComms {
    CommsPtr CopySharingConnection() override { return CommsPtr(); }
};

TEST(ShaderGdbServerComms, TheProtocolCarriesNoShaderRequests) {
    ProtocolOnlyComms comms;
    std::string text;
    std::uint32_t length = 7;
    EXPECT_FALSE(comms.Disassemble(STPID(), 0x1000, text, length));
    EXPECT_EQ(text, GDB_RSPComms::kNotCarried);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(comms.ThreadDescriptorAddress(STPID()).value, 0u);
    std::uint32_t key = 5;
    EXPECT_FALSE(comms.ThreadKey(STPID(), key));
    std::uint8_t byte = 0;
    EXPECT_EQ(comms.ReadMemory(0, &byte, 1), -1);
    EXPECT_EQ(comms.ReadString(0x1000), "");
}

} // namespace
