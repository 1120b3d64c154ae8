#pragma once

// The fast Korva debug-port block transfers (scan_kind::zel_fast_r and zel_fast_w) as plain DR
// scans, for the TAPs that have no scan engine of their own (the socket TAP and the in-process
// model TAP). A probe engine moves a fast block without looking at the port between words; here
// the same register protocol as the polled transfers is used, but no scan waits for the one
// before it: the whole block is one list of scans that a TAP may send before it reads any reply.
//
//   read of n words at A:   select 34, data (A & ~3) | increment | 1, then for each word:
//                           select 49 (48 for the last word), poll 0, data 0 (captures the word)
//   write of n words at A:  select 34, data (A & ~3) | increment, then for each word:
//                           select 33, data word
//
// Selects and polls are 6-bit scans, data scans 32-bit ones; increment (bit 1) is set for blocks
// of more than one word. Every select and poll captures the port status: once the scans have
// run, a status without the ready bit fails the transfer (the words moved while the port was not
// ready cannot be trusted), so a busy port is never reported as a good read.
//
// The buffers follow scan_sequence's block conventions: a read takes its address from in[0] and
// fills out[0 .. n), a write takes its words from in[0 .. n) and its address from out[0].

#include "jtag/tap/tap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class zel_fast_transfer {
public:
    // The registers and scan lengths are the polled transfers' (zel_slow_tap_adaptor).
    static constexpr std::uint32_t ready_bit = 1;
    static constexpr std::uint32_t auto_increment = 2;
    static constexpr std::uint32_t read_request = 1;

    // Whether the kind is one of the two fast block transfers.
    static bool handles(int type) noexcept;

    // The scans of one transfer of quantity words (at least 1) of bits bits. Throws
    // exceptions::simulator_error for a word length other than 32 bits or a kind that is not a
    // fast block transfer.
    zel_fast_transfer(int type, unsigned bits, unsigned quantity, const std::uint32_t* in,
                      std::uint32_t* out);
    zel_fast_transfer(const zel_fast_transfer&) = delete;
    zel_fast_transfer& operator=(const zel_fast_transfer&) = delete;

    // In order; their buffers belong to this object.
    const std::vector<list_scan>& scans() const noexcept { return scans_; }

    // After the scans ran: checks every captured status for the ready bit (throwing
    // exceptions::simulator_error naming the TAP position and the status when one lacks it),
    // then hands a read's words to the caller's out buffer.
    void finish(unsigned position) const;

private:
    void add(unsigned bits, std::uint32_t value, bool status);

    bool read_;
    unsigned quantity_;
    std::uint32_t* out_;
    // One in and one out word per scan (every scan is at most 32 bits).
    std::vector<std::uint32_t> in_words_;
    std::vector<std::uint32_t> out_words_;
    std::vector<list_scan> scans_;
    std::vector<std::size_t> status_scans_;
    std::vector<std::size_t> word_scans_;
};
