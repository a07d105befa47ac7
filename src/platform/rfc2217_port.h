#pragma once
// A serial port on a network serial server (ser2net, a terminal server),
// reached as --port N=rfc2217://HOST:PORT through the Telnet COM-PORT-OPTION
// protocol (RFC 2217). It serves the serial seam like a local tty: any
// speed in bit/s (the server is asked for exactly that rate), 8 data bits,
// no parity, 2 stop bits, no flow control, DTR and RTS switched by the
// option's SET-CONTROL commands, data bytes FFh doubled (Telnet IAC) both
// ways, TCP_NODELAY so that every small write leaves at once.
//
// Nothing waits without bound and nothing grows without bound, whatever
// the server sends. The connection and the option are agreed within
// kAnswerTimeout; each line-format command (speed, data size, parity, stop
// bits, flow control) must be answered within it too, with the value asked
// for. Each look at the socket takes at most one buffer's worth and ends by
// its deadline, so a flood cannot hold a wait past its end; the data not
// yet read and a sub-negotiation have fixed caps (TelnetDecoder). A server
// that refuses the option, drops the connection, never answers, answers
// with another setting or overruns a cap is a device failure (68) naming
// HOST:PORT, and the port is gone until Reopen() connects afresh (the
// server back). A server that is not there is never DeviceAbsent: a
// network port that was named is reported at start-up. Line commands
// (DTR, RTS) are another matter: some servers never confirm them (ser2net
// with a pseudo-terminal as its device), so the first one is awaited only for
// kLineReplyWait; once one went unconfirmed, later ones are not waited for.
// unconfirmed_line_commands() counts the line commands sent that no reply
// has confirmed, and the note sink hears, once, that they go unconfirmed.
//
// There is no "transmit queue empty" query in the protocol: Drain() waits
// for the wire time of what was written, counted from each write, and a
// short margin for the network.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/serial_port.h"
#include "platform/telnet_decoder.h"

namespace gx5t {

class Clock;

// True when `device` is written rfc2217://HOST:PORT (HOST may be a name,
// an IPv4 address or a bracketed IPv6 address).
bool IsRfc2217Address(const std::string& device);

class Rfc2217Port : public DevicePort, private TelnetDecoder::Commands {
 public:
  static constexpr double kAnswerTimeout = 3.0;   // seconds
  static constexpr double kLineReplyWait = 0.1;   // seconds
  using NoteSink = std::function<void(const std::string&)>;

  // Connects to `address` (rfc2217://HOST:PORT) and sets the port up:
  // 8N2, no flow control, DTR and RTS low, 9600 bit/s; throws Failure 68.
  // `note` hears about the link (see SetNoteSink).
  Rfc2217Port(Clock& clock, std::string address, NoteSink note = {});
  // Drops DTR and RTS and closes the connection.
  ~Rfc2217Port() override;
  Rfc2217Port(const Rfc2217Port&) = delete;
  Rfc2217Port& operator=(const Rfc2217Port&) = delete;

  void SetSpeed(unsigned bits_per_second) override;
  unsigned Speed() const override { return speed_; }
  void SetModemLines(bool dtr, bool rts) override;
  bool HasModemLines() const override { return true; }
  void Write(const std::uint8_t* data, std::size_t n) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override;
  // One wait of at most 20 ms, so that the caller takes key events often.
  std::size_t ReadWithin(std::uint8_t* buffer, std::size_t capacity, double until) override;
  void Drain() override;
  // Drops what has arrived and has the server purge its receive buffer;
  // waits for the purge to be answered for up to kLineReplyWait.
  void DiscardInput() override;

  const std::string& address() const { return address_; }

  // Line commands sent and not (yet) confirmed by the server.
  int unconfirmed_line_commands() const { return line_commands_sent_ - line_replies_; }
  void SetNoteSink(NoteSink sink) { note_ = std::move(sink); }

 private:
  enum class Option { kNo, kWantYes, kYes };
  // Connects and sets the port up; once the connection failed, every later
  // call fails until Reopen() connects afresh (the server came back).
  void Open() override;
  void Negotiate();
  void Release() override;
  [[noreturn]] void Lost(const std::string& what);
  // The server ended the connection: Lost, saying why when the server did.
  [[noreturn]] void HungUp(const std::string& what);
  void SendRaw(const std::uint8_t* data, std::size_t n);
  void SendCommand(std::uint8_t command, const std::uint8_t* value, std::size_t n);
  // Waits up to `seconds` for the socket to be readable, then takes at most
  // one buffer's worth and decodes it into data and Telnet commands.
  void Pump(double seconds);
  void Negotiation(std::uint8_t verb, std::uint8_t option) override;
  void Subnegotiation(std::string_view body) override;
  // Waits until `done()` or `seconds` pass; false on time-out.
  bool AwaitAnswer(double seconds, const std::function<bool()>& done);
  void SetFormat(std::uint8_t command, std::uint8_t value, const char* what);

  Clock& clock_;
  std::string address_, host_, service_;
  int fd_ = -1;
  bool opening_ = false;  // from the connection to the end of the set-up
  unsigned speed_ = 0;
  bool dtr_ = false, rts_ = false;
  NoteSink note_;

  // Telnet reception.
  TelnetDecoder decoder_;
  std::uint64_t received_bytes_ = 0;
  Option local_[256] = {};   // options this end performs (WILL)
  Option remote_[256] = {};  // options the server performs
  bool option_refused_ = false;

  // Answers of the server, counted by command.
  int answers_[16] = {};
  std::uint32_t answered_speed_ = 0;
  std::uint8_t answered_value_[16] = {};
  int line_commands_sent_ = 0;
  int line_replies_ = 0;
  bool lines_unconfirmed_ = false;

  double tx_free_ = 0;  // monotonic time when what was written has left the wire
};

}  // namespace gx5t
