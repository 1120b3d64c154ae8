// MIPS register blocks through a gdbserver: a register description map and an all-registers
// reply as a gdbserver may give them, through the block read and the block write of every
// category, over the tests' gdbserver model.
//
// Input (little-endian): a byte of core features, a byte of transfer options, a byte counting
// the described registers, then per register its number (2 bytes), bit size (2 bytes) and byte
// offset (4 bytes); the rest is the reply.

#include "debug/tests/support/stand_in_gdbserver_comms.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/mips/regs/mips_stub_blocks.h"
#include "debug/threads/mips/regs/tests/support/gdb_stub_source.h"
#include "debug/threads/mips/regs/tests/support/mips_core_words.h"
#include "fuzz/fuzz_input.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <map>
#include <vector>

namespace {

mips_regs_test::MipsCoreWords StubFuzzCore(std::uint8_t features) {
    namespace bits = mips_regs_test::bits;
    mips_regs_test::MipsCoreWords w;
    w.config1 = features & 0x01 ? bits::config1_fpu : 0;
    w.config3 =
        (features & 0x02 ? bits::config3_dsp : 0) | (features & 0x04 ? bits::config3_msa : 0);
    w.config5 = features & 0x08 ? bits::config5_msa_enabled : 0;
    w.status = (features & 0x10 ? bits::status_cu1 : 0) | (features & 0x20 ? bits::status_fr : 0) |
               (features & 0x40 ? bits::status_mx : 0);
    w.fir = bits::fir_single | bits::fir_double | (features & 0x80 ? bits::fir_f64 : 0);
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader in(data, size);
    const std::uint8_t features = in.byte();
    const std::uint8_t options = in.byte();
    const std::uint32_t count = in.byte();
    std::map<std::uint32_t, targets::gdb_register_description> map;
    for (std::uint32_t i = 0; i < count && !in.empty(); ++i) {
        const std::uint32_t word = in.word();
        targets::gdb_register_description d;
        d.gdb_number = i;
        d.bit_size = word >> 16;
        d.byte_offset = in.word();
        map[word & 0xFFFFu] = d;
    }
    const std::string rest = in.rest();
    const std::vector<std::uint8_t> reply(rest.begin(), rest.end());

    // Making the comms costs far more than a run, so one model serves every input.
    static xq_test::recording_logger logger;
    static const auto gdb = boost::make_shared<xq_test::GdbServerComms>(logger, CommsNotifier());
    gdb->readByNumber.clear();
    gdb->writtenByNumber.clear();
    gdb->replyBigEndian = (options & 1) != 0;
    gdb->DescribeRegisters(map, reply);
    const auto core = mips_regs_test::MakeMipsCore(StubFuzzCore(features));
    const mips_regs::MipsRegisterLayout layout(*core, options & 2 ? 8 : 4);
    mips_regs_test::GdbStubSource source(*gdb, *gdb, STPID());

    for (std::uint32_t category : {0u, 2u, 4u, 512u, 1024u}) {
        // Buffers of exactly the block, or short by the options' high bits: heap blocks of
        // their own size, so that a copy past either shows.
        std::uint32_t need = 0;
        for (const auto& slot : layout.BlockSlots(category)) {
            need += slot.size;
        }
        const std::uint32_t size = need - std::min<std::uint32_t>(need, options >> 4);
        std::vector<std::uint8_t> block(size, 0x77);
        const bool read =
            mips_regs::ReadRegisterBlockViaStub(layout, source, category, block.data(), size);
        fuzz::check(size == need || !read, "a short buffer took a block");
        mips_regs::WriteRegisterBlockViaStub(layout, source, gdb->replyBigEndian, category,
                                             block.data(), size);
    }
    fuzz::check(gdb->Reply().size() == reply.size(), "the reply changed its length");
    return 0;
}
