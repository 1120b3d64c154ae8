// The breakpoint accessors of both kinds over a debug-register cache in front of the debug-register
// stand-in, on a core whose breakpoint counts, complex block and writable register bits come from
// the input, and whose register reads may answer with the input's words: every register id that
// reaches the core stays in the rows of its kind's breakpoints, the detection of choices
// terminates with lists the hardware can hold, and what was detected once is answered again.
//
// Input: instruction and data breakpoint counts (bytes, low 4 bits); flags (byte: 1 complex
// block, 2 64-bit core, 4 MSA, 8 guest ids, 16 8-byte registers, 32 reads answered from the
// input, 64 the first reads answered one value short); CBTC (word); the writable bits of each
// instruction, then each data complex control register (words); of the pass counters and of the
// ASID registers (words); the rest, word by word, the answers of the reads when flag 32 is set.

#include "debug/breakpoints/mips/breakpoint_accessors.h"
#include "fuzz_input.h"
#include "targets/mips_config.h"
#include "testing/drseg_model/drseg_model.h"

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace drseg;

// The ids a kind's operations may name: the status pair and the rows of its breakpoints.
std::set<IDXMIPS> allowed_ids(const breakpoint_accessor_impl& a) {
    std::set<IDXMIPS> ids = {bp_register::ejtag_ibs, bp_register::ejtag_dbs};
    const IDXMIPS rows[] = {
        a.address_register(),      a.mask_register(),  a.asid_register(),
        a.control_register(),      a.value_register(), a.complex_control_register(),
        a.pass_counter_register(), a.dbcs_register(),  a.dbvs_register()};
    for (std::int32_t n = 0; n < a.count(); ++n) {
        for (IDXMIPS first : rows) {
            if (first != 0) {
                ids.insert(first + static_cast<IDXMIPS>(n));
            }
        }
        for (IDXMIPS k = 0; k < 4; ++k) {
            ids.insert(a.precondition_register() + 4 * static_cast<IDXMIPS>(n) + k);
        }
    }
    return ids;
}

void check_log(const xq_testing::drseg_model& model, const std::set<IDXMIPS>& allowed) {
    for (const auto& t : model.log()) {
        for (IDXMIPS id : t.ids) {
            fuzz::check(allowed.count(id) != 0,
                        t.kind + " of register " + std::to_string(id) + " outside the rows");
        }
    }
}

void check_choices(const cbt_choices& c, bool dataKind, std::int32_t instructions,
                   std::int32_t data) {
    fuzz::check(dataKind || c.tuple.empty(), "tuple choices of an instruction breakpoint");
    fuzz::check(c.primed.size() % 4 == 0 && c.primed.size() <= 16, "primed list size");
    for (const auto& choice : c.tuple) {
        fuzz::check(choice.first == choice_instruction && choice.second >= 0 &&
                        choice.second < 16 && (choice.second < instructions || c.tuple.size() == 1),
                    "tuple choice " + to_string(c));
    }
    for (const auto& choice : c.qualified) {
        fuzz::check(choice.first == choice_data && choice.second >= 0 && choice.second < 16 &&
                        (choice.second < data || c.qualified.size() == 1),
                    "qualified choice " + to_string(c));
    }
    for (const auto& choice : c.primed) {
        fuzz::check(choice.first >= 0 && choice.first <= 3 && choice.second >= 0 &&
                        choice.second < 16,
                    "primed choice " + to_string(c));
    }
}

void exercise(breakpoint_accessor_impl& a, xq_testing::drseg_model& model, bool dataKind,
              std::int32_t instructions, std::int32_t data) {
    model.clear_log();
    const std::set<IDXMIPS> allowed = allowed_ids(a);
    std::vector<cbt_choices> first;
    for (std::int32_t n = -1; n <= 16; ++n) {
        try {
            const cbt_choices c = a.choices(n);
            check_choices(c, dataKind, instructions, data);
            if (n < 0 || n >= a.count()) {
                fuzz::check(c == cbt_choices(), "choices of a breakpoint the kind lacks");
            }
            first.push_back(c);
            a.tuple_choices(n);
            a.qualified_choices(n);
            a.primed_choices(n);
            a.max_pass_count(n);
            a.supports_guest(n);
        } catch (const std::runtime_error&) {
            first.push_back(cbt_choices());
        }
    }
    const std::size_t before = model.log().size();
    for (std::int32_t n = -1; n <= 16; ++n) {
        const cbt_choices again = a.choices(n);
        fuzz::check(again == first[static_cast<std::size_t>(n + 1)] || first.empty(),
                    "choices changed on a second call");
    }
    fuzz::check(model.log().size() == before, "detection ran twice");
    bp_register_image image;
    image.address = integer_variant(std::uint32_t{0x80001000u});
    image.control = integer_variant(std::uint32_t{5});
    for (std::int32_t n = -1; n <= 16; ++n) {
        try {
            a.write_breakpoint(n, image);
            a.test_and_clear_hit(n);
            a.read_control(n);
            a.forget_status(n);
        } catch (const std::out_of_range&) {
            fuzz::check(n < 0 || n >= a.count(), "breakpoint " + std::to_string(n) + " refused");
        }
    }
    a.clear_all_hits();
    a.initialise();
    a.flush();
    check_log(model, allowed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    xq_testing::drseg_profile profile;
    profile.instruction_breakpoints = input.byte() & 0xF;
    profile.data_breakpoints = input.byte() & 0xF;
    const std::uint8_t flags = input.byte();
    profile.complex = (flags & 1) != 0;
    profile.sixty_four = (flags & 2) != 0;
    profile.msa = (flags & 4) != 0;
    profile.guest_ids = (flags & 8) != 0;
    profile.width = (flags & 16) != 0 ? 8 : 4;
    profile.cbtc = input.word();
    for (std::int32_t n = 0; n < profile.instruction_breakpoints; ++n) {
        profile.writable[bp_register::ejtag_ibcc0 + static_cast<IDXMIPS>(n)] = input.word();
    }
    for (std::int32_t n = 0; n < profile.data_breakpoints; ++n) {
        profile.writable[bp_register::ejtag_dbcc0 + static_cast<IDXMIPS>(n)] = input.word();
    }
    const std::uint32_t passBits = input.word();
    const std::uint32_t asidBits = input.word();
    for (std::int32_t n = 0; n < 15; ++n) {
        const IDXMIPS i = static_cast<IDXMIPS>(n);
        profile.writable[bp_register::ejtag_ibpc0 + i] = passBits;
        profile.writable[bp_register::ejtag_dbpc0 + i] = passBits;
        profile.writable[bp_register::ejtag_ibasid0 + i] = asidBits;
        profile.writable[bp_register::ejtag_dbasid0 + i] = asidBits;
    }

    auto model = std::make_shared<xq_testing::drseg_model>(profile);
    if ((flags & 32) != 0) {
        auto answers = std::make_shared<fuzz::byte_reader>(input);
        const std::uint32_t width = profile.width;
        model->answer_reads_with([answers, width](IDXMIPS, std::uint64_t value) {
            return answers->empty() ? integer_variant::from_bytes(value, width, false)
                                    : integer_variant::from_bytes(answers->word(), width, false);
        });
    }
    if ((flags & 64) != 0) {
        model->answer_short(4);
    }
    drseg_register_cache cache(model);
    const auto config = xq_testing::make_profile_config(profile);
    const auto code = make_code_breakpoint_accessor(cache, *config);
    const auto dataAccessor = make_data_breakpoint_accessor(cache, *config);
    cache.flush();
    fuzz::check(code->count() == profile.instruction_breakpoints &&
                    dataAccessor->count() == profile.data_breakpoints,
                "breakpoint counts");
    exercise(*code, *model, false, code->count(), dataAccessor->count());
    cache.invalidate_all();
    exercise(*dataAccessor, *model, true, code->count(), dataAccessor->count());
    return 0;
}
