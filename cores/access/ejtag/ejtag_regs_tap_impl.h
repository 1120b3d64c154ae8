#pragma once

// The EJTAG registers of a core reached through JTAG scans on its TAPs. The TAP addressed by an
// operation is base_tap + thread. Reads of CONTROL shift in the neutral control word; the trace
// control registers are cached so that reading them does not need a write-back scan. On a TAP
// whose every wait costs (high_latency), a CONTROL read scans ADDRESS after CONTROL in the same
// wait, and a look (scan_all with the neutral word) made next, with no scan between, is
// answered from that capture instead of a wait of its own: a host command's reset check and
// the first look of the debug code it runs cost one wait (the 64-bit engines' looks alike).
//
// The polled FASTDATA transfers queue the scans of a whole chunk (as many as the TAP's block
// limit) and check each captured SPrAcc afterwards, unless the core's queued_scans setting is
// off: then each word waits for its reply. A scan that found the core's access not there yet
// took no word. Uploads stay in order regardless. In a download each word's scan is preceded by
// scans that shift in SPrAcc set, which look for the access without completing it, as many as
// the core was seen to need for a new access to show: so a late core still finds each word
// where it belongs. Where a word's own scan still came too early, the words queued after it land
// early; those left out of place are named for the engine to write again
// (take_fastdata_repairs), and the next chunk measures the core's lateness afresh, the words then
// getting at least one looking scan more than before.

#include "cores/access/ejtag/ejtag_regs.h"
#include "jtag/tap/tap.h"
#include "probe_server/probe/settings_record.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class tap;

class ejtag_regs_tap_impl : public ejtag_regs {
public:
    // settings: the core's settings record part (only "use 20bit addr" is read); null uses the
    // built-in defaults.
    ejtag_regs_tap_impl(std::shared_ptr<tap> jtag, unsigned base_tap, const core_part* settings);
    ~ejtag_regs_tap_impl() override;

    // The polls of one FASTDATA word allowed at a JTAG clock of clock_hz, before giving up.
    static unsigned fast_poll_limit(std::uint32_t clock_hz) noexcept;

    // ejtag_regs
#include "cores/access/ejtag/ejtag_regs_overrides.inc"
    // One scan list: the CONTROL write and the ALL capture after it.
    void write_ecr_and_scan_all(std::uint32_t thread, std::uint32_t value, bool allow_rocc_clear,
                                ejtag_all_capture& seen) override;
    std::vector<fastdata_repair> take_fastdata_repairs() override;
    bool complete_fetch_and_clear(
        std::uint32_t thread, std::uint32_t control, std::uint32_t data, std::uint32_t blind_data,
        std::array<ejtag_all_capture, fetch_and_clear_scan::count>& captures) override;

    bool serve_accesses_queued(std::uint32_t thread, std::uint32_t acknowledge,
                               const std::vector<std::uint32_t>& data,
                               std::vector<ejtag_all_capture>& captures) override;
    unsigned queued_scans_limit() const override;

    // Lists of scans sent with one wait (tap::scan_list).
    bool serves_accesses_in_one_wait() const override;
    bool look_at_access_64(std::uint32_t thread, ejtag_access_look& look) override;
    bool serve_accesses_queued_64(std::uint32_t thread, std::uint32_t acknowledge,
                                  const std::vector<std::uint64_t>& data,
                                  std::vector<ejtag_access_look>& looks,
                                  std::vector<std::uint64_t>& stored,
                                  ejtag_access_look& after) override;
    bool serve_access_64(std::uint32_t thread, const std::uint64_t* data_in,
                         std::uint64_t* data_out, std::uint32_t acknowledge,
                         ejtag_access_look& look) override;

private:
    static constexpr std::size_t cached_registers = 7;
    // A download's measuring chunk, doubled with each chunk after it up to the TAP's limit;
    // downloads go on from the size reached while the measured lateness holds.
    static constexpr std::uint32_t first_download_chunk = 8;
    // The lateness of a download's accesses is not known: the next chunk gives each word as
    // many looking scans as one word may poll, and measures it.
    static constexpr std::uint32_t lateness_unknown = 0xFFFFFFFFu;

    unsigned position(std::uint32_t thread) const noexcept {
        return base_tap_ + thread;
    }
    // An IR scan then one DR scan through the TAP's combined scan.
    void ir_dr(std::uint32_t thread, std::uint32_t instruction, unsigned bits,
               const std::uint32_t* in, std::uint32_t* out);
    std::uint32_t ir_dr32(std::uint32_t thread, std::uint32_t instruction, std::uint32_t in);
    std::uint64_t ir_dr64(std::uint32_t thread, std::uint32_t instruction, std::uint32_t low,
                          std::uint32_t high);
    // Appends to scans a look at the core: CONTROL (its IR scan left out where the list has
    // just selected it), then ADDRESS (64 bits, or 20 with the "use 20bit addr" setting) into
    // words.
    void append_look(std::vector<list_scan>& scans, std::uint32_t (&words)[3],
                     bool control_selected) const;
    static ejtag_access_look look_from(const std::uint32_t (&words)[3], bool twenty_bits);
    // Appends to scans a poll of a 32-bit core: control shifted into CONTROL (its IR scan left
    // out where the list has just selected it), then ADDRESS (32 bits, or 20 with the "use
    // 20bit addr" setting) into words. No DATA is written: a store arriving between a capture
    // and its update keeps its value.
    void append_poll(std::vector<list_scan>& scans, const std::uint32_t& control,
                     std::uint32_t (&words)[3], bool control_selected) const;
    // What such a poll found, as an ALL scan would have captured it: where it shows a store,
    // DATA read in a scan of its own (only after a capture that shows the store may DATA be
    // written); else data, the value DATA was last written.
    ejtag_all_capture capture_of_poll(std::uint32_t thread, const std::uint32_t (&words)[3],
                                      std::uint32_t data);
    // Hands a capture out in the three words of scan_all and write_all_and_read.
    static void give_capture(const ejtag_all_capture& seen, std::uint32_t& control,
                             std::uint32_t& data, std::uint32_t& address);
    // serve_accesses_queued_64 with full addresses: one 160-bit ALL scan an access, then the
    // look; completion is the CONTROL word each scan writes.
    bool serve_accesses_all_64(std::uint32_t thread, std::uint32_t completion,
                               const std::vector<std::uint64_t>& data,
                               std::vector<ejtag_access_look>& looks,
                               std::vector<std::uint64_t>& stored, ejtag_access_look& after);
    // A separate 5-bit IR scan at an absolute chain position.
    void ir_at(unsigned chain_position, std::uint32_t instruction);
    // The TAP's scan list at the thread's position.
    void scan_list(std::uint32_t thread, const std::vector<list_scan>& scans);
    // quantity separate DR scans of bits bits each.
    void dr(std::uint32_t thread, unsigned bits, unsigned quantity, const std::uint32_t* in,
            std::uint32_t* out);
    // The polled FASTDATA transfers: the word sits at data_bit of a data_bits+1 bit register.
    bool fast_transfer(const char* source, std::uint32_t thread, std::uint32_t count,
                       std::uint32_t* read_buffer, const std::uint32_t* write_buffer,
                       unsigned register_bits, unsigned data_bit);
    // One FASTDATA word, polled up to polls scans until the core takes it; false when it did not.
    bool fast_word(std::uint32_t thread, unsigned polls, std::uint32_t* read_word,
                   const std::uint32_t* write_word, unsigned register_bits, unsigned data_bit);
    // How a queued transfer is going.
    struct fast_progress {
        // The scans one word may take.
        unsigned polls = 0;
        // Scans in a row that found no access, since the core's access last showed.
        unsigned untaken = 0;
        // Set when untaken reached polls: the core stopped taking words.
        bool stopped = false;
        // Of the last chunk: set when a word's own scan found no access (in a download the words
        // after it land out of place); the most scans a new access took to show, and whether one
        // did show within the chunk.
        bool late = false;
        unsigned lateness = 0;
        bool measured = false;
    };
    // words queued FASTDATA words from first on, each checked afterwards: in a download, each
    // word's scan comes after looks looking scans. Returns the words the core took (read into
    // read_buffer from first on), up to the point where the core is found stopped. A download's
    // words that landed out of place are recorded to be written again.
    std::uint32_t fast_chunk(std::uint32_t thread, std::uint32_t first, std::uint32_t words,
                             std::uint32_t looks, std::uint32_t* read_buffer,
                             const std::uint32_t* write_buffer, unsigned register_bits,
                             unsigned data_bit, fast_progress& progress);
    bool fast_transfer_fpga(const char* source, std::uint32_t thread, std::uint32_t count,
                            std::uint32_t* read_buffer, const std::uint32_t* write_buffer);
    unsigned transfer_limit() const;
    std::uint32_t control_b(std::uint32_t thread);

    // On a TAP where each wait costs (high_latency), a CONTROL read takes ADDRESS in the same
    // wait, and the look at the core's access that a scan_all makes right after it is that
    // read's capture, while no scan has been made since: words as append_poll fills them, and
    // the TAP's round trips after the read (another user's scan in between changes them).
    // wide: ADDRESS scanned whole, as a 64-bit core's look (append_look) scans it; else as
    // append_poll scans it.
    struct kept_look {
        std::uint32_t thread = 0;
        std::uint32_t words[3] = {};
        std::uint64_t round_trips = 0;
        bool wide = false;
    };
    // Whether a look of that width at the thread may take the kept look.
    bool takes_kept_look(std::uint32_t thread, bool wide) const;
    // The kept look's words, forgetting it.
    void take_kept_look(std::uint32_t (&words)[3]);

    std::shared_ptr<tap> tap_;
    unsigned base_tap_;
    // Every scan of this object forgets it.
    std::optional<kept_look> kept_look_;
    // Set once a 64-bit core's look has been asked for: CONTROL reads then scan ADDRESS whole.
    bool looks_wide_ = false;
    std::array<std::uint32_t, cached_registers> cached_value_{};
    std::array<bool, cached_registers> cached_valid_{};
    core_part default_settings_;
    const core_part* settings_;
    std::vector<fastdata_repair> repairs_;
    std::uint32_t download_chunk_ = first_download_chunk;
    // The looking scans before each word of a download: the most a new access took to show,
    // and no fewer than one more than a chunk had whose words went out of place.
    std::uint32_t download_lateness_ = lateness_unknown;
    std::uint32_t download_least_looks_ = 0;
};
