// The shares of COM1 and COM2 in the terminal: the addresses given on the
// command line, opened before the screen is taken (so one that cannot
// listen is a plain message and exit 1) and closed at the end however the
// program ends, which removes a Unix socket's file. What they show: the
// last row's marker while clients are connected ("COM1 shared 2"), the
// notices of clients that came, left or were dropped on the host row, and
// the shares with their clients in the host help.
//
// Opened before the session logs: a log stands above the share and records
// the same bytes the clients get.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/share/share_address.h"
#include "host/share/shared_line.h"

class Machine;

class LineShares {
 public:
  // `keys`: where the writers' keys go (the host's key feed).
  LineShares(Machine& machine, std::function<int64_t()> now_ms, ShareKeys keys = {})
      : machine_(machine), now_ms_(std::move(now_ms)), keys_(std::move(keys)) {}
  ~LineShares() { CloseAll(); }
  LineShares(const LineShares&) = delete;
  LineShares& operator=(const LineShares&) = delete;

  // The addresses of --share-com1 and --share-com2 (none: not shared);
  // each port's line must be attached already. False and a message when
  // one cannot listen.
  bool OpenGiven(const std::optional<ShareAddress> addresses[2], std::string* error);
  bool On(int index) const { return shares_[index] != nullptr; }
  // The host row: what happened last on each share.
  std::string Status();
  // The last row's marker while clients are connected: "COM1 shared 2",
  // or "COM1,2 shared" when both ports have clients.
  std::string Marker() const;
  // The host help's lines: each share with its clients.
  std::vector<std::string> HelpLines() const;
  // Closes every connection and listener.
  void CloseAll();

 private:
  Machine& machine_;
  std::function<int64_t()> now_ms_;
  ShareKeys keys_;
  std::unique_ptr<SharedLine> shares_[2];
};
