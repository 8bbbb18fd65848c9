/*
 * Turns job messages into single text lines and back. A line is a letter for the kind, then fields
 * separated by tabs. Escaping leaves no raw tab or '\n' inside a text, so decoding can split first
 * and unescape each field afterwards. Progress and results share one layout, so ReportFields and
 * ParseReport must change together.
 */
#include "batch/job_messages.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The backslash itself has to be doubled: the text C:\temp sent as it is would come back with a
// tab in place of "\t".
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
  }
  return out;
}

// The views point into `line` and live no longer than it does. There is at least one field, empty
// for an empty line, so callers may read f[0] unchecked.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  for (;;) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

std::string ReportFields(const FileReport& r) {
  char numbers[192];
  std::snprintf(numbers, sizeof numbers, "%d\t%d\t%llu\t%llu\t%d\t%d\t%.3f\t%lld", r.file,
                static_cast<int>(r.result), static_cast<unsigned long long>(r.bytes),
                static_cast<unsigned long long>(r.total), static_cast<int>(r.blocks),
                static_cast<int>(r.naks), r.seconds, static_cast<long long>(r.alerts));
  return std::string(numbers) + "\t" + Escape(r.reason) + "\t" + Escape(r.would_send);
}

bool ParseReport(const std::vector<std::string_view>& f, FileReport* r) {
  // The kind letter, eight numbers and two texts.
  if (f.size() != 11) return false;
  // strtoll needs a terminated string, which a view into the line is not; hence the copy.
  auto number = [](std::string_view s) { return std::strtoll(std::string(s).c_str(), nullptr, 10); };
  r->file = static_cast<int>(number(f[1]));
  const long long result = number(f[2]);
  // Checked before the cast, so no number outside the three results becomes a FileResult.
  if (result < 0 || result > 2 || r->file < 0) return false;
  r->result = static_cast<FileResult>(result);
  r->bytes = static_cast<uint64_t>(number(f[3]));
  r->total = static_cast<uint64_t>(number(f[4]));
  r->blocks = static_cast<int32_t>(number(f[5]));
  r->naks = static_cast<int32_t>(number(f[6]));
  r->seconds = std::strtod(std::string(f[7]).c_str(), nullptr);
  r->alerts = number(f[8]);
  r->reason = Unescape(f[9]);
  r->would_send = Unescape(f[10]);
  return true;
}

}  // namespace

std::string EncodeJobMessage(const JobMessage& m) {
  switch (m.kind) {
    case JobMessage::Kind::kOpened:
      // Without a device name there is no tab either; the decoder takes both forms.
      return m.text.empty() ? "O\n" : "O\t" + Escape(m.text) + "\n";
    case JobMessage::Kind::kOpenFailed:
      return "E\t" + Escape(m.text) + "\n";
    case JobMessage::Kind::kProgress:
      return "P\t" + ReportFields(m.report) + "\n";
    case JobMessage::Kind::kResult:
      return "R\t" + ReportFields(m.report) + "\n";
    case JobMessage::Kind::kRun:
      return "U\t" + std::to_string(static_cast<int>(m.run.result)) + "\t" + Escape(m.run.command) +
             "\t" + Escape(m.run.reason) + "\n";
    case JobMessage::Kind::kOutput:
      return "T\t" + Escape(m.text) + "\n";
    case JobMessage::Kind::kValues:
      return "V\t" + Escape(m.text) + "\n";
  }
  return {};
}

// The number of fields is part of each match, so a known letter with too few or too many ends at
// nullopt.
std::optional<JobMessage> DecodeJobMessage(std::string_view line) {
  const auto f = Fields(line);
  JobMessage m;
  if (f[0] == "O" && f.size() <= 2) {
    m.kind = JobMessage::Kind::kOpened;
    if (f.size() == 2) m.text = Unescape(f[1]);
    return m;
  }
  if ((f[0] == "E" || f[0] == "T" || f[0] == "V") && f.size() == 2) {
    m.kind = f[0] == "E"   ? JobMessage::Kind::kOpenFailed
             : f[0] == "T" ? JobMessage::Kind::kOutput
                           : JobMessage::Kind::kValues;
    m.text = Unescape(f[1]);
    return m;
  }
  // A run is either ok (0) or failed (1); any other result makes the line no message.
  if (f[0] == "U" && f.size() == 4 && (f[1] == "0" || f[1] == "1")) {
    m.kind = JobMessage::Kind::kRun;
    m.run.result = f[1] == "0" ? FileResult::kOk : FileResult::kFailed;
    m.run.command = Unescape(f[2]);
    m.run.reason = Unescape(f[3]);
    return m;
  }
  if ((f[0] == "P" || f[0] == "R") && ParseReport(f, &m.report)) {
    m.kind = f[0] == "P" ? JobMessage::Kind::kProgress : JobMessage::Kind::kResult;
    return m;
  }
  return std::nullopt;
}
