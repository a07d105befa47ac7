#pragma once
// The receiving half of Telnet (RFC 854) for a network serial port: the
// bytes from the server taken apart into data (IAC IAC is one FFh) and
// commands (WILL, WONT, DO, DONT and sub-negotiations; NOP, GA and the
// rest carry nothing for a serial port and are dropped).
//
// Nothing a server sends can make it grow without bound: the data not yet
// read and a sub-negotiation have fixed caps, and a byte past either is an
// overrun that stops the decoding, for the port to fail on.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace gx5t {

class TelnetDecoder {
 public:
  // Far above what the writer leaves unread between two reads (the board
  // answers a frame with a byte or three).
  static constexpr std::size_t kMaxData = 64 * 1024;
  // Longer than any RFC 2217 reply (the longest, a signature, is a line of text).
  static constexpr std::size_t kMaxSubnegotiation = 512;

  // The caps are the ones above unless a test asks for smaller ones.
  explicit TelnetDecoder(std::size_t max_data = kMaxData, std::size_t max_subnegotiation = kMaxSubnegotiation)
      : max_data_(max_data), max_sub_(max_subnegotiation) {}

  class Commands {
   public:
    virtual ~Commands() = default;
    virtual void Negotiation(std::uint8_t verb, std::uint8_t option) = 0;
    // The bytes between IAC SB and IAC SE, IAC IAC undone.
    virtual void Subnegotiation(std::string_view body) = 0;
  };

  // Takes `n` bytes from the server: data into data(), commands to
  // `commands` as they complete. Returns "" or, on an overrun, what overran;
  // the bytes from the one that overran on are not taken.
  std::string Take(const std::uint8_t* bytes, std::size_t n, Commands& commands);

  // The data received and not yet read; the reader takes from the front.
  std::deque<std::uint8_t>& data() { return data_; }
  std::size_t subnegotiation_size() const { return sub_.size(); }
  // A new connection: no data, no command half-way.
  void Reset();

 private:
  std::size_t max_data_, max_sub_;
  enum class State { kData, kIac, kVerb, kSub, kSubIac } state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::string sub_;
  std::deque<std::uint8_t> data_;
};

}  // namespace gx5t
