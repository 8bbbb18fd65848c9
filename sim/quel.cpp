/*
 * Collects bytes into a line, checks the line's optional checksum and answers one text command
 * over the stored channel values. Receive buffers until CR and passes the finished line to
 * Request, which strips a correct sum, calls Answer and puts a sum on the reply if the request had
 * one. Answer alone changes the channels and the checksum mode, so both keep their values from one
 * request to the next.
 */
#include "sim/quel.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

bool UpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Value(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.3f", v);
  return text;
}

bool ParseChannel(const std::string& word, int* channel) {
  if (word.size() != 1 || word[0] < '0' || word[0] >= '0' + kQuelChannels) return false;
  *channel = word[0] - '0';
  return true;
}

bool ParseValue(const std::string& word, double* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  // The limit is tested before rounding, so what passes still fits after it: 2.0006 is stored as
  // 2.001, while 9999.9991 is refused.
  if (*end != '\0' || !std::isfinite(v) || std::fabs(v) > kQuelValueLimit) return false;
  *value = std::round(v * 1000) / 1000;
  if (*value == 0) *value = 0;  // no "-0.000"
  return true;
}

}  // namespace

std::string QuelSum(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  unsigned sum = 0;
  // For "GET 1" the character codes add up to 305, which is 0x131; the low byte gives "31".
  for (unsigned char c : text) sum += c;
  sum &= 0xFF;
  return {kDigits[sum >> 4], kDigits[sum & 0xF]};
}

void SimQuel::Receive(uint8_t byte, int64_t /*now_ms*/, std::string& out) {
  if (byte == '\n') return;
  if (byte != '\r') {
    if (line_.size() < kQuelLineMax) {
      line_ += static_cast<char>(byte);
    } else {
      // Bytes past the limit are dropped, but the flag lasts until CR, so the cut line is never
      // run as a command.
      overflow_ = true;
    }
    return;
  }
  std::string line;
  line.swap(line_);
  if (overflow_) {
    overflow_ = false;
    if (!checksum_mode_) out += "ERR LENGTH\r";
    return;
  }
  Request(line, out);
}

void SimQuel::Request(const std::string& line, std::string& out) {
  const size_t n = line.size();
  const bool sum_shaped = n >= 2 && UpperHex(line[n - 2]) && UpperHex(line[n - 1]);
  // The sum covers the line as sent, before Answer folds its words to upper case.
  const bool sum_good = sum_shaped && QuelSum(line.substr(0, n - 2)) == line.substr(n - 2);
  if (checksum_mode_ && !sum_good) return;  // bad or missing sum: no answer
  const std::string request = sum_good ? line.substr(0, n - 2) : line;
  std::string reply = Answer(request);
  if (sum_good) reply += QuelSum(reply);
  out += reply + '\r';
}

std::string SimQuel::Answer(const std::string& request) {
  std::istringstream in(request);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(Upper(w));
  if (words.empty()) return "";
  const std::string& command = words[0];
  if (command == "NAME" && words.size() == 1) return "NAME QUELSIM-4";
  if (command == "VER" && words.size() == 1) return "VER 1.3";
  // The list fits the one reply line the terminal waits for.
  if (command == "HELP" && words.size() == 1) return kQuelHelp;
  if (command == "ALL" && words.size() == 1) {
    std::string reply = "ALL";
    for (double v : channels_) {
      reply += ' ';
      reply += Value(v);
    }
    return reply;
  }
  int channel = 0;
  if (command == "GET" && words.size() == 2) {
    if (!ParseChannel(words[1], &channel)) return "ERR CHANNEL";
    return "CH " + words[1] + " " + Value(channels_[channel]);
  }
  if (command == "SET" && words.size() == 3) {
    double value = 0;
    if (!ParseChannel(words[1], &channel)) return "ERR CHANNEL";
    if (!ParseValue(words[2], &value)) return "ERR VALUE";
    // Reached only after both words have parsed, so a refused SET leaves the channel as it was.
    channels_[channel] = value;
    return "OK CH " + words[1] + " " + Value(value);
  }
  if (command == "CHK" && words.size() == 2 && (words[1] == "ON" || words[1] == "OFF")) {
    // Counts from the next request; this reply carries a sum only if its own request did.
    checksum_mode_ = words[1] == "ON";
    return "CHK " + words[1];
  }
  return "ERR COMMAND";
}
