// Bytes from a network serial server, as the port takes them apart. Three
// properties: whatever arrives, the unread data and a sub-negotiation stay
// within their caps, and an overrun is reported exactly when one would be
// passed; how the bytes are cut into reads changes nothing; and data and
// commands encoded as a server sends them (IAC doubled) come out as they
// went in. Small caps, taken from the input, bring the overruns within
// reach of short inputs; the port's own caps are checked the same way.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/telnet_decoder.h"

namespace {

using gx5t::TelnetDecoder;

struct Collected : TelnetDecoder::Commands {
  explicit Collected(std::size_t max_sub) : max_sub(max_sub) {}
  std::size_t max_sub;
  std::string events;  // each command written out, and the data as the reader took it
  void Negotiation(std::uint8_t verb, std::uint8_t option) override {
    events += "N";
    events += static_cast<char>(verb);
    events += static_cast<char>(option);
  }
  void Subnegotiation(std::string_view body) override {
    if (body.size() > max_sub) std::abort();
    events += "S" + std::to_string(body.size()) + ":";
    events += body;
  }
};

struct Caps {
  std::size_t data, sub;
};

// Feeds `bytes` in pieces of the sizes `cuts` gives (cycled; none: all at
// once), with `read_between` taking the data out after each piece of odd
// size, as a reader between two polls does. Everything seen, and the
// overrun's text.
std::string Decode(const std::string& bytes, Caps caps, const std::vector<std::size_t>& cuts, bool read_between,
                   std::string* overrun) {
  TelnetDecoder decoder(caps.data, caps.sub);
  Collected seen(caps.sub);
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    const std::size_t n = std::min(bytes.size() - at, cuts.empty() ? bytes.size() : cuts[i % cuts.size()] + 1);
    const std::string result = decoder.Take(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, n, seen);
    if (decoder.data().size() > caps.data || decoder.subnegotiation_size() > caps.sub) std::abort();
    if (!result.empty()) {
      // Only a full buffer overruns.
      if (decoder.data().size() != caps.data && decoder.subnegotiation_size() != caps.sub) std::abort();
      *overrun = result;
      break;
    }
    at += n;
    if (read_between && n % 2 == 1) {
      seen.events += "D" + std::string(decoder.data().begin(), decoder.data().end());
      decoder.data().clear();
    }
  }
  seen.events += "D" + std::string(decoder.data().begin(), decoder.data().end());
  return seen.events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t cut_count = data[0] % 8;
  const bool port_caps = data[1] == 0;
  const Caps caps = port_caps ? Caps{TelnetDecoder::kMaxData, TelnetDecoder::kMaxSubnegotiation}
                              : Caps{static_cast<std::size_t>(data[1]), static_cast<std::size_t>(data[2] % 64)};
  if (size < 3 + cut_count) return 0;
  const std::vector<std::size_t> cuts(data + 3, data + 3 + cut_count);
  const std::string bytes(reinterpret_cast<const char*>(data) + 3 + cut_count, size - 3 - cut_count);

  std::string whole_overrun, cut_overrun, read_overrun;
  const std::string whole = Decode(bytes, caps, {}, false, &whole_overrun);
  if (whole != Decode(bytes, caps, cuts, false, &cut_overrun) || whole_overrun != cut_overrun) std::abort();
  Decode(bytes, caps, cuts, true, &read_overrun);
  if (!read_overrun.empty() && whole_overrun.empty()) std::abort();  // reading makes room, never less

  // The input read as what a server means to send: two bytes an item, a
  // data byte unless the first has its top bits 11, then a negotiation or
  // a sub-negotiation. Encoded with IAC doubled, it decodes to itself.
  std::string encoded, expected, data_run;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned char kind = static_cast<unsigned char>(bytes[i]);
    const char value = bytes[i + 1];
    if ((kind & 0xC0) != 0xC0) {
      encoded += value;
      if (value == '\xFF') encoded += value;
      data_run += value;
    } else if (kind & 1) {
      const char verb = static_cast<char>(251 + (kind >> 1) % 4);
      encoded += {'\xFF', verb, value};
      expected += "N" + std::string{verb, value};
    } else {
      const std::string body(static_cast<std::size_t>(kind >> 1 & 0x0F), value);
      encoded += {'\xFF', '\xFA'};
      for (char b : body) {
        encoded += b;
        if (b == '\xFF') encoded += b;
      }
      encoded += {'\xFF', '\xF0'};
      expected += "S" + std::to_string(body.size()) + ":" + body;
    }
  }
  std::string overrun;
  const Caps roomy{TelnetDecoder::kMaxData, TelnetDecoder::kMaxSubnegotiation};
  if (Decode(encoded, roomy, cuts, false, &overrun) != expected + "D" + data_run || !overrun.empty()) std::abort();
  return 0;
}
