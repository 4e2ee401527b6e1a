#pragma once
// Every time constant of the device links and of the transfers run on them,
// in one place. The defaults are the device's; tests and benchmarks shorten
// them, either on one object (its `timings` member) or for every link made
// after the change (DefaultLinkTimings()).
namespace tarn::net {

struct LinkTimings {
  // How long a request waits for its reply before the transfer's engine is
  // told of a time-out (a request may ask for longer, TransferRequest::timeoutMs).
  int replyTimeoutMs = 10000;
  // A transfer started while another request of the link still waits for its
  // reply waits for that reply this long at most, looking every startPollMs.
  int startWaitMs = 2000;
  int startPollMs = 10;
  // A TCP connection attempt that has not succeeded after this long is given
  // up (the system's own limit is minutes).
  int connectTimeoutMs = 10000;
  // After a TCP device link opens: the configuration read follows this much
  // later, and each ask of it waits configAnswerTimeoutMs for its answer.
  int configReadDelayMs = 300;
  int configAnswerTimeoutMs = 5000;
  // While a TCP device link is open: the directory's housekeeping tick.
  int housekeepingMs = 2000;
  // "Close later" after a restart or a configuration write over TCP.
  int closeLaterMs = 5000;
  // Between taking a USB device and reading its configuration.
  int usbLoadDelayMs = 50;
  // After "Set EXT IO" (not answered), before the boards are read again.
  int extRereadMs = 100;
};

// The timings new links, sessions and clients start with.
inline LinkTimings& DefaultLinkTimings() {
  static LinkTimings t;
  return t;
}

}  // namespace tarn::net
