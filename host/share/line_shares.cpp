/*
 * Opens up to two shared lines, one for each COM port, and turns their state into text for the
 * screen. OpenGiven fills shares_; a null entry there is a port that is not shared, and the other
 * methods pass over it. The text is built anew on each call.
 */
#include "host/share/line_shares.h"

namespace {

// The host help's width, less its margin.
constexpr size_t kHelpWidth = 76;

}  // namespace

// The first failure ends the loop, so when COM2 cannot listen, a COM1 share that did open stays in
// shares_ until CloseAll.
bool LineShares::OpenGiven(const std::optional<ShareAddress> addresses[2], std::string* error) {
  for (int i = 0; i < 2; ++i) {
    if (!addresses[i]) continue;
    std::string why;
    shares_[i] = SharedLine::Open(machine_, i, *addresses[i], now_ms_, &why, keys_);
    if (!shares_[i]) {
      *error = "--share-com" + std::to_string(i + 1) + " " + addresses[i]->text + ": " + why;
      return false;
    }
  }
  return true;
}

std::string LineShares::Status() {
  std::string status;
  for (auto& share : shares_) {
    if (!share) continue;
    const std::string notice = share->ShareNotice();
    if (notice.empty()) continue;
    if (!status.empty()) status += "   ";
    status += notice;
  }
  return status;
}

std::string LineShares::Marker() const {
  const size_t counts[2] = {shares_[0] ? shares_[0]->ClientCount() : 0,
                            shares_[1] ? shares_[1]->ClientCount() : 0};
  if (counts[0] > 0 && counts[1] > 0) return "COM1,2 shared";
  for (int i = 0; i < 2; ++i) {
    if (counts[i] > 0) return "COM" + std::to_string(i + 1) + " shared " + std::to_string(counts[i]);
  }
  return {};
}

std::vector<std::string> LineShares::HelpLines() const {
  std::vector<std::string> lines;
  for (const auto& share : shares_) {
    if (!share) continue;
    const ShareAddress& a = share->address();
    const std::vector<std::string> clients = share->ClientList();
    lines.push_back("Share: " + share->port_name() + " on " + a.Where() + (a.read_only ? ", read-only" : "") +
                    ": " + (clients.empty() ? "no clients" : std::to_string(clients.size()) + " connected"));
    std::string line = " ";
    for (const std::string& client : clients) {
      // The 2 is the comma and space: after 60 characters a 14-character client still fits (76), a
      // 15-character one starts a new line. An overlong client gets its own line, since a bare
      // indent is not pushed.
      if (line.size() > 1 && line.size() + 2 + client.size() > kHelpWidth) {
        lines.push_back(line);
        line = " ";
      }
      line += (line.size() > 1 ? ", " : " ") + client;
    }
    if (line.size() > 1) lines.push_back(line);
  }
  return lines;
}

void LineShares::CloseAll() {
  // COM2's first, as they were opened the other way round.
  for (int i = 1; i >= 0; --i) shares_[i].reset();
}
