/*
 * Splits a Telnet byte stream into plain data, collected in data_, and commands, passed to the
 * Commands callbacks as soon as they are complete. The state is kept between calls, so a sequence
 * cut by the end of one read goes on in the next Take(). An empty result means that all n bytes
 * were taken; otherwise it names the cap that was hit, and decoding stopped at that byte.
 */
#include "platform/telnet_decoder.h"

namespace gx5t {

namespace {
constexpr std::uint8_t kIac = 255, kDont = 254, kWill = 251, kSb = 250, kSe = 240;
}  // namespace

void TelnetDecoder::Reset() {
  state_ = State::kData;
  sub_.clear();
  data_.clear();
}

std::string TelnetDecoder::Take(const std::uint8_t* bytes, std::size_t n, Commands& commands) {
  auto add_data = [&](std::uint8_t byte) {
    if (data_.size() >= max_data_) return false;
    data_.push_back(byte);
    return true;
  };
  auto add_sub = [&](std::uint8_t byte) {
    if (sub_.size() >= max_sub_) return false;
    sub_ += static_cast<char>(byte);
    return true;
  };
  auto data_overrun = [&] { return "more than " + std::to_string(max_data_) + " bytes of data arrived unread"; };
  auto sub_overrun = [&] { return "a sub-negotiation longer than " + std::to_string(max_sub_) + " bytes"; };
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t byte = bytes[i];
    switch (state_) {
      case State::kData:
        if (byte == kIac)
          state_ = State::kIac;
        else if (!add_data(byte))
          return data_overrun();
        break;
      case State::kIac:
        if (byte == kIac) {
          // A doubled FFh is one data byte: 41 FF FF 42 yields 41 FF 42.
          if (!add_data(byte)) return data_overrun();
          state_ = State::kData;
        } else if (byte >= kWill && byte <= kDont) {
          // WILL to DONT are 251 to 254; the option byte still has to come, perhaps in a later
          // call.
          verb_ = byte;
          state_ = State::kVerb;
        } else if (byte == kSb) {
          sub_.clear();
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA, data mark and the like
        }
        break;
      case State::kVerb:
        // Set before the callback, so that a handler that throws does not leave the decoder
        // waiting for an option byte.
        state_ = State::kData;
        commands.Negotiation(verb_, byte);
        break;
      case State::kSub:
        if (byte == kIac)
          state_ = State::kSubIac;
        else if (!add_sub(byte))
          return sub_overrun();
        break;
      case State::kSubIac:
        if (byte == kIac) {
          if (!add_sub(byte)) return sub_overrun();
          state_ = State::kSub;
          break;
        }
        // IAC SE ends it; any other command inside one ends it too (RFC 854
        // allows nothing else there), and what it held is dropped.
        state_ = State::kData;
        if (byte == kSe) commands.Subnegotiation(sub_);
        sub_.clear();
        break;
    }
  }
  return "";
}

}  // namespace gx5t
