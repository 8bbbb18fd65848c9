// What the batch commands print: JSON objects, result lines, progress bars
// and the messages between a line's process and the parent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "batch/batch_output.h"
#include "batch/job_messages.h"

namespace {

// The failed report that many tests here share. Its reason holds a quote, a tab, a newline and a
// backslash, so an output that forgets to escape one of them shows up. The 512 of 1000 bytes and
// file index 1 also feed the progress bar test, which expects 51% and the second file's name.
FileReport Failed() {
  FileReport r;
  r.file = 1;
  r.result = FileResult::kFailed;
  r.bytes = 512;
  r.total = 1000;
  r.blocks = 2;
  r.naks = 3;
  r.seconds = 1.5;
  r.reason = "reply \"x\"\tat\nblock 3 \\";
  return r;
}

TEST(BatchOutput, JsonObjectHasEveryFieldAndEscapesText) {
  EXPECT_EQ(ResultJson("/dev/tty\"1", "p.exe", Failed()),
            "{\"line\":\"/dev/tty\\\"1\",\"file\":\"p.exe\",\"bytes\":512,\"blocks\":2,\"naks\":3,"
            "\"seconds\":1.500,\"result\":\"failed\",\"reason\":\"reply \\\"x\\\"\\u0009at\\u000ablock 3 \\\\\"}");
  // A default report counts as ok, and its empty reason is written as null. The closing brace in
  // the pattern shows that no alerts field follows until a count is set.
  FileReport ok;
  EXPECT_NE(ResultJson("sim", "a", ok).find("\"result\":\"ok\",\"reason\":null}"), std::string::npos);
  ok.alerts = 2;  // asked for with --alert
  EXPECT_NE(ResultJson("sim", "a", ok).find("\"reason\":null,\"alerts\":2}"), std::string::npos);
}

// A name's bytes in a JSON string: well-formed UTF-8 exactly, every byte
// that is not part of it as U+FFFD, so a strict parser takes the object.
struct NameCase {
  // Becomes the last part of the test's name through the lambda at the end of the instantiation,
  // so it must be unique and hold just letters, digits or underscores.
  const char* name;
  std::string bytes;
  std::string json;
};

class JsonNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(JsonNameTest, NameIsValidJsonAndWellFormedUtf8StaysExact) {
  const NameCase& c = GetParam();
  FileReport ok;
  const std::string object = ResultJson("sim", c.bytes, ok);
  // The search text includes the quotes and the comma around the value, so extra or missing
  // characters at either end fail the test.
  EXPECT_NE(object.find("\"file\":\"" + c.json + "\","), std::string::npos) << object;
}

// Each bad byte gives its own U+FFFD, so a surrogate (ED A0 80) gives three and F4 90 80 80, one
// past U+10FFFF, gives four. In SequenceCutByAscii the literal is split before "B" because B is a
// hex digit and would otherwise become part of the \x82 escape.
INSTANTIATE_TEST_SUITE_P(
    Names, JsonNameTest,
    ::testing::Values(NameCase{"ByteFF", "A\xFF.EXE", "A\\ufffd.EXE"},
                      NameCase{"BytesFEFF", "\xFE\xFF", "\\ufffd\\ufffd"},
                      NameCase{"SequenceCutAtTheEnd", "A\xC3", "A\\ufffd"},
                      NameCase{"SequenceCutByAscii", "\xE2\x82" "B", "\\ufffd\\ufffdB"},
                      NameCase{"StrayContinuation", "\x80x", "\\ufffdx"},
                      NameCase{"Overlong", "\xC0\xAF", "\\ufffd\\ufffd"},
                      NameCase{"Surrogate", "\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},
                      NameCase{"BeyondU10FFFF", "\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
                      NameCase{"TwoByteLetters", "Gr\xC3\xBC\xC3\x9F.EXE", "Gr\xC3\xBC\xC3\x9F.EXE"},
                      NameCase{"ThreeByteLetter", "\xE6\x97\xA5", "\xE6\x97\xA5"},
                      NameCase{"FourByteLetter", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                      NameCase{"LastCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BatchOutput, ACheckSaysWhatWouldBeSent) {
  FileReport r;
  r.bytes = 700;
  r.blocks = 3;
  r.would_send = "at 57600 8N1, type \"load\\r\"";
  // In would_send the \r is two characters, a backslash and an r, so JSON doubles the backslash.
  // The plain result line below prints the same text unchanged and leaves out the byte and block
  // counts.
  EXPECT_EQ(ResultJson("sim", "p.exe", r, true),
            "{\"line\":\"sim\",\"file\":\"p.exe\",\"bytes\":700,\"blocks\":3,\"naks\":0,\"seconds\":0.000,"
            "\"result\":\"ok\",\"reason\":null,\"check\":true,\"would_send\":\"at 57600 8N1, type \\\"load\\\\r\\\"\"}");
  EXPECT_EQ(ResultLine("sim", "p.exe", r, true), "sim  p.exe  ok  check: at 57600 8N1, type \"load\\r\"");
  // A check that failed reads as a run's failure.
  EXPECT_EQ(ResultLine("sim", "p.exe", Failed(), true), ResultLine("sim", "p.exe", Failed()));
  // The failed report has no would_send text, which becomes null rather than an empty string.
  EXPECT_NE(ResultJson("sim", "p.exe", Failed(), true).find(",\"check\":true,\"would_send\":null}"),
            std::string::npos);
}

// A line counts once: failed when any file failed, else cancelled when any
// was, else ok; the bytes are every file's.
TEST(BatchOutput, SummaryCountsLinesByTheirWorstFile) {
  FileReport ok, cancelled;
  ok.bytes = 100;
  cancelled.result = FileResult::kCancelled;
  cancelled.bytes = 40;
  FleetView view;
  view.files = {"a", "b"};
  // The lines hold 200, 612, 552 and 140 bytes, which make the 1504 expected below. Only l1 is ok;
  // l3 has a failed and a cancelled file and counts as failed, which leaves l4 as the one
  // cancelled line.
  view.lines = {{"l1", std::nullopt, {ok, ok}},
                {"l2", std::nullopt, {ok, Failed()}},
                {"l3", std::nullopt, {Failed(), cancelled}},
                {"l4", std::nullopt, {ok, cancelled}}};
  view.seconds = 6.25;
  EXPECT_EQ(SummaryJson(view),
            "{\"summary\":{\"lines\":4,\"ok\":1,\"failed\":2,\"cancelled\":1,\"bytes\":1504,"
            "\"seconds\":6.250,\"check\":false}}");
  view.check = true;
  EXPECT_NE(SummaryJson(view).find("\"check\":true}}"), std::string::npos);
}

TEST(BatchOutput, ResultLineNamesLineFileOutcomeAndReason) {
  FileReport r = Failed();
  // Replaced by a reason without control characters, since the whole row is compared. The row
  // gives seconds with two decimals, where the JSON has three.
  r.reason = "refused 3 times (NAK) at block 3";
  EXPECT_EQ(ResultLine("sim", "p.exe", r),
            "sim  p.exe  failed  512 bytes  2 blocks  3 NAKs  1.50 s  refused 3 times (NAK) at block 3");
}

TEST(BatchOutput, ProgressBarShowsPercentRateAndTimeLeftWithinTheWidth) {
  FleetView view;
  view.files = {"a.exe", "b.exe"};
  view.lines.push_back({"/dev/ttyUSB0", std::nullopt, {}});
  // The numbers after the line's index are the widths of the name columns, 12 for "/dev/ttyUSB0"
  // and 5 for "a.exe", and then the width of the whole row. With neither progress nor results, the
  // line counts as waiting.
  EXPECT_NE(ProgressBar(view, 0, 12, 5, 79).find("waiting for the loader"), std::string::npos);
  FileReport p;
  // 5120 of 10240 bytes in one second is 50%, so 10 of the 20 cells are filled. The rate is 5120 /
  // 1024 = 5.0 KB/s, and the other 5120 bytes need one more second.
  p.file = 0;
  p.bytes = 5120;
  p.total = 10240;
  p.seconds = 1;
  view.lines[0].progress = p;
  const std::string bar = ProgressBar(view, 0, 12, 5, 79);
  EXPECT_EQ(bar, "/dev/ttyUSB0  a.exe  [##########..........]  50%  5.0 KB/s  0:01 left  (1/2)");
  // A row that is too long is cut to exactly the width given; a longer one would wrap on a
  // terminal and upset the count of rows to go back over.
  EXPECT_EQ(ProgressBar(view, 0, 12, 5, 30).size(), 30u);
  // Done: the first file that did not go well stands for the line.
  view.lines[0].progress.reset();
  FileReport ok;
  ok.total = 10;
  ok.bytes = 10;
  // One result for each of the two files and no progress make the line finished. The second result
  // has file index 1, hence b.exe, and 512 of 1000 bytes is 51.2%, shown as 51% with 10 cells
  // filled.
  view.lines[0].results = {ok, Failed()};
  EXPECT_NE(ProgressBar(view, 0, 12, 5, 200).find("b.exe  [##########..........]  51%  failed: reply"),
            std::string::npos)
      << ProgressBar(view, 0, 12, 5, 200);
}

// --run has a row and an object of its own after the files: what was typed
// and whether the program was started.
TEST(BatchOutput, RunRowAndObjectNameTheCommandLineTyped) {
  RunReport started;
  // A report with nothing but a command reads as started. The quotes in it stay as they are in the
  // row and are escaped in the object.
  started.command = "PROG.EXE 1 \"2\"";
  EXPECT_EQ(RunLine("/dev/ttyUSB0", started), "/dev/ttyUSB0  run  PROG.EXE 1 \"2\"  started");
  EXPECT_EQ(RunJson("/dev/ttyUSB0", started),
            "{\"line\":\"/dev/ttyUSB0\",\"run\":\"PROG.EXE 1 \\\"2\\\"\",\"result\":\"started\",\"reason\":null}");
  RunReport failed = started;
  failed.result = FileResult::kFailed;
  failed.reason = "line lost: /dev/ttyUSB0 unplugged";
  EXPECT_EQ(RunLine("sim", failed), "sim  run  PROG.EXE 1 \"2\"  failed  line lost: /dev/ttyUSB0 unplugged");
  EXPECT_NE(RunJson("sim", failed).find("\"result\":\"failed\",\"reason\":\"line lost: /dev/ttyUSB0 unplugged\"}"),
            std::string::npos);

  FleetView view;
  view.files = {"PROG.EXE"};
  FileReport ok;
  ok.total = ok.bytes = 10;
  // The fourth member is the run's report. Once it is there, the line's bar names the run and its
  // command after the file's own "ok".
  view.lines.push_back({"sim", std::nullopt, {ok}, started});
  EXPECT_NE(ProgressBar(view, 0, 4, 8, 200).find("ok, run started: PROG.EXE 1 \"2\""), std::string::npos)
      << ProgressBar(view, 0, 4, 8, 200);
}

TEST(JobMessages, EveryKindSurvivesTheTripWithAnyReason) {
  // The reason in this report contains a newline and a tab. The encoder must turn the newline into
  // something else, or the reader would take one message for two.
  JobMessage result{JobMessage::Kind::kResult, {}, Failed()};
  const std::string encoded = EncodeJobMessage(result);
  ASSERT_EQ(encoded.back(), '\n');
  EXPECT_EQ(encoded.find('\n'), encoded.size() - 1) << "one line per message";
  // The decoder is given the line without its final newline, so each round trip in this test takes
  // it off first.
  auto back = DecodeJobMessage(std::string_view(encoded).substr(0, encoded.size() - 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, JobMessage::Kind::kResult);
  EXPECT_EQ(back->report.reason, Failed().reason);
  EXPECT_EQ(back->report.bytes, 512u);
  EXPECT_EQ(back->report.naks, 3);
  EXPECT_EQ(back->report.result, FileResult::kFailed);
  // -1 means that alerts were not counted. It has to survive the trip as it is, because the JSON
  // leaves the field out for it but would show a real count.
  EXPECT_EQ(back->report.alerts, -1);
  result.report.alerts = 7;
  const std::string counted = EncodeJobMessage(result);
  EXPECT_EQ(DecodeJobMessage(std::string_view(counted).substr(0, counted.size() - 1))->report.alerts, 7);
  JobMessage check{JobMessage::Kind::kResult, {}, {}};
  // Mixes a backslash followed by the letter r with a real tab and a real newline. Both kinds must
  // come back as they were, so the encoding has to escape the backslash too.
  check.report.would_send = "type \"load\\r\"\tthen\nmore";
  std::string checked = EncodeJobMessage(check);
  checked.pop_back();
  EXPECT_EQ(DecodeJobMessage(checked)->report.would_send, check.report.would_send);
  JobMessage failed{JobMessage::Kind::kOpenFailed, "/dev/x: busy\tnow", {}};
  std::string line = EncodeJobMessage(failed);
  line.pop_back();
  EXPECT_EQ(DecodeJobMessage(line)->text, "/dev/x: busy\tnow");
  JobMessage run;
  run.kind = JobMessage::Kind::kRun;
  // The command ends in a backslash, right where the field ends. Left unescaped, it could run
  // together with whatever the encoder puts between two fields.
  run.run = {"P.EXE a\tb\\", FileResult::kFailed, "no\nway"};
  line = EncodeJobMessage(run);
  line.pop_back();
  const auto run_back = DecodeJobMessage(line);
  ASSERT_TRUE(run_back);
  EXPECT_EQ(run_back->kind, JobMessage::Kind::kRun);
  EXPECT_EQ(run_back->run.command, "P.EXE a\tb\\");
  EXPECT_EQ(run_back->run.result, FileResult::kFailed);
  EXPECT_EQ(run_back->run.reason, "no\nway");
  // Opened, with the device a usb: LINE found and without.
  for (const std::string shown : {"usb:A50285BI (/dev/ttyUSB0)", ""}) {
    // An empty text is a valid message: it must decode to kOpened with an empty text and not be
    // refused as a missing field.
    line = EncodeJobMessage(JobMessage{JobMessage::Kind::kOpened, shown, {}, {}});
    line.pop_back();
    auto opened = DecodeJobMessage(line);
    ASSERT_TRUE(opened) << line;
    EXPECT_EQ(opened->kind, JobMessage::Kind::kOpened);
    EXPECT_EQ(opened->text, shown);
  }
  // Lines that do not form a complete message give no message at all, not one that is partly
  // filled.
  EXPECT_FALSE(DecodeJobMessage("R\t1\t9"));
  EXPECT_FALSE(DecodeJobMessage("junk"));
}

}  // namespace

namespace {

// What `draw` writes into a stream (a file of this test's own: Windows'
// tmpfile() names its files in the drive's root, shared by every process).
std::string Drawn(const std::function<void(std::FILE*)>& draw) {
  static int count = 0;
  // The process id keeps test processes running at the same time apart, and the counter keeps the
  // calls within one process apart.
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("zovur-drawn-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
  // "w+" allows reading back what was drawn, and "b" keeps \r and \n as written, which the tests
  // count and search for.
  std::FILE* out = std::fopen(path.string().c_str(), "w+b");
  draw(out);
  std::fflush(out);
  // After drawing, the position is at the end of the output, so ftell gives its length. This must
  // come before the rewind.
  std::string text(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  std::filesystem::remove(path);
  return text;
}

// Puts the two finished lines, d28 ok and d29 failed, at the end, where a 24-row screen has no
// room for their bars, so that the summary row has something to count.
FleetView ThirtyLines() {
  FleetView view;
  view.files = {"P.EXE"};
  for (int i = 0; i < 30; ++i) view.lines.push_back({"sim:d" + std::to_string(i), std::nullopt, {}});
  FileReport failed;
  failed.result = FileResult::kFailed;
  failed.reason = "no reply for 10 s at block 3";
  view.lines[29].results = {failed};
  view.lines[28].results = {FileReport{}};
  return view;
}

// What the terminal shows at 80x24 when more lines run than rows fit.
TEST(BatchOutput, BarsThatDoNotFitEndInASummaryRow) {
  const FleetView view = ThirtyLines();
  const std::string drawn = Drawn([&](std::FILE* out) {
    auto output = MakeBatchOutput(false, true, out, 80, 24);
    output->Tick(view, 1000);
    // Were this second tick drawn, the count of newlines below would be 46 and not 23.
    output->Tick(view, 1050);  // within 100 ms: no redraw
  });
  // 22 bars, d0 to d21, and the summary row make 23 rows, one fewer than the terminal has. The
  // eight lines d22 to d29 are left for the summary, which counts both finished ones as done and
  // one of them as failed.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 23) << drawn;
  EXPECT_NE(drawn.find("\rsim:d21  P.EXE  ["), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("sim:d22 "), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("... and 8 more lines: 2 done, 1 failed"), std::string::npos) << drawn;
}

// A redraw goes back up over what it drew: by the escape sequence, or (a
// console without them) by the console's call, its rows padded with blanks.
TEST(BatchOutput, ARedrawGoesBackOverTheBarsItDrew) {
  const FleetView view = ThirtyLines();
  const std::string escaped = Drawn([&](std::FILE* out) {
    auto output = MakeBatchOutput(false, true, out, 80, 24);
    output->Tick(view, 1000);
    output->Tick(view, 1200);
  });
  // The search starts at 1 to skip the first drawing's top row at position 0 and find the
  // second's. The sequence to go up 23 rows is five characters long and must stand directly before
  // it.
  EXPECT_EQ(escaped.find("\x1b[23A"), escaped.find("\rsim:d0 ", 1) - 5) << escaped;
  // The row ends by erasing to the end of the line, so that nothing of a longer earlier row stays
  // visible.
  EXPECT_NE(escaped.find("failed\x1b[K\n"), std::string::npos) << escaped;
  BarMoves console;
  // Writes a visible marker in place of moving a cursor, so the test can see where the call was
  // made and with how many rows.
  console.up = [](std::FILE* out, int rows) { std::fprintf(out, "<up %d>", rows); };
  console.erase_sequence = false;
  const std::string padded = Drawn([&](std::FILE* out) {
    auto output = MakeBatchOutput(false, true, out, 80, 24, console);
    output->Tick(view, 1000);
    output->Tick(view, 1200);
  });
  EXPECT_EQ(padded.find("\x1b"), std::string::npos) << padded;
  // "<up 23>" is seven characters and must come directly before the second drawing, with the
  // stream's contents in that order.
  EXPECT_EQ(padded.find("<up 23>"), padded.find("\rsim:d0 ", 1) - 7) << padded;
  const size_t row = padded.find("\r... and 8 more lines");
  // Without the erase sequence, blanks fill the row to 79 of the 80 columns. That covers what
  // stood there before and keeps the cursor from reaching the last column, where a console may
  // wrap.
  EXPECT_EQ(padded.find('\n', row) - row, 80u) << "79 columns and the CR";
}

}  // namespace
