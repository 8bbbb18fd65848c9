// Zovur.ini through the running terminal: what start-up loads and echoes,
// what ALT_X writes, and hand-edited or damaged files.
#include "terminal/settings_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#if __has_include(<sys/file.h>)
#include <sys/file.h>
#endif

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "serial/port_driver.h"
#include "tests/settings/settings_fixture.h"

namespace {

// A snapshot of everything the settings file can set, so a whole load is compared in one step.
struct Loaded {
  int16_t startPort = 0;
  std::array<int16_t, 8> indices{};  // baud, parity, data, stop; COM1 then COM2 in each
  std::string autoFile;
  std::array<std::string, 4> params;
  std::vector<std::string> list;
  friend bool operator==(const Loaded&, const Loaded&) = default;
};

std::ostream& operator<<(std::ostream& out, const Loaded& l) {
  out << "start " << l.startPort << " indices";
  for (int16_t i : l.indices) out << ' ' << i;
  out << " file '" << l.autoFile << "' params";
  for (const auto& p : l.params) out << " '" << p << "'";
  out << " list";
  for (const auto& n : l.list) out << " '" << n << "'";
  return out;
}

// Copies the terminal's globals into a snapshot. Only the first MultiFileCount names are taken, so
// whatever lies beyond the count has no effect on a comparison.
Loaded Current() {
  Loaded l;
  l.startPort = StartPort;
  l.indices = {PortSettings.BaudIndex[0],     PortSettings.BaudIndex[1],
               PortSettings.ParityIndex[0],   PortSettings.ParityIndex[1],
               PortSettings.DataBitsIndex[0], PortSettings.DataBitsIndex[1],
               PortSettings.StopBitsIndex[0], PortSettings.StopBitsIndex[1]};
  l.autoFile = AutoFile;
  for (int i = 0; i < 4; ++i) l.params[i] = AutoParams[i];
  for (int i = 0; i < MultiFileCount; ++i) l.list.push_back(MultiFileList[i]);
  return l;
}

// Both ports at 57600 baud, no parity, 8 data bits and 1 stop bit, which is what remains when a
// file supplies no valid indices.
constexpr std::array<int16_t, 8> kStartIndices = {1, 1, 0, 0, 3, 3, 0, 0};

using SettingsFileTest = SettingsTest;

// With no file there is nothing to echo, yet quitting still creates one from the start values.
// Counting the folder's entries shows that no temporary file outlives a successful save.
TEST_F(SettingsFileTest, FirstRunShowsNothingAndQuitWritesTheStartValues) {
  StartTerminal();
  EXPECT_FALSE(OnScreen("Current setting:"));
  EXPECT_FALSE(OnScreen("AutoRun:"));
  EXPECT_EQ(ActivePort, 0);
  EXPECT_EQ(StatusCells(), "COM1: 57600,N,8,1");
  Quit();
  EXPECT_EQ(ReadIni(), kDefaultIni);
  EXPECT_TRUE(SettingsSaveError().empty()) << SettingsSaveError();
  // Written beside and renamed into place: nothing else is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(tm.Dir())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// The second number of each index line is COM2's: 3, 2, 2 and 1 give 19200,E,7,2. The peer is
// checked as well as the status line, because the settings must reach the UART: 115200 / 19200 is
// divisor 6.
TEST_F(SettingsFileTest, PreparedFileIsEchoedAndItsPortAndSettingsUsed) {
  WriteIni("1\r\n4 3\r\n0 2\r\n3 2\r\n0 1\r\nprog.exe\r\na\r\nb\r\n\r\n\r\nf1.bin\r\nf2.bin\r\n");
  StartTerminal();
  const int row = RowWith("Current setting:");
  ASSERT_GE(row, 0) << tm.Screen();
  EXPECT_EQ(tm.RowTrimmed(row + 1), "COM2");
  // The text takes 20 columns. The four blanks after it show that the two empty parameters add
  // nothing to the command.
  EXPECT_EQ(tm.Row(row + 2).substr(0, 24), "AutoRun:prog.exe a b    ");
  EXPECT_EQ(tm.RowTrimmed(row + 3), "ALT_F9 will auto download : f1.bin f2.bin");
  EXPECT_EQ(tm.CursorRow(), row + 4);
  EXPECT_EQ(tm.CursorColumn(), 0);

  EXPECT_EQ(ActivePort, 1);
  EXPECT_EQ(StatusCells(), "COM2: 19200,E,7,2");
  EXPECT_EQ(tm.Peer(1).Framing().divisor, 6);
  EXPECT_EQ(tm.Peer(1).Framing().parity, Parity::kEven);
  EXPECT_EQ(tm.Peer(1).Framing().data_bits, 7);
  EXPECT_EQ(tm.Peer(1).Framing().stop_bits, 2);
}

// The two slowest rates of the table: the terminal comes up on a port that
// is open and live, also after a restart with the rate saved.
struct SlowRateCase {
  const char* name;
  // Kept as text because it is pasted into the baud line of the file as COM1's index.
  const char* index;
  // The rate is right-aligned in six columns, hence the three blanks in front of 600.
  const char* status;
  uint16_t divisor;
};

class SlowRateTest : public SettingsTest, public ::testing::WithParamInterface<SlowRateCase> {};

// Checks both directions on the open port, since a correct status line and divisor do not prove
// that data flows.
TEST_P(SlowRateTest, SavedRateOpensALivePort) {
  const SlowRateCase& c = GetParam();
  WriteIni(std::string("0\r\n") + c.index + " 1\r\n0 0\r\n3 3\r\n0 0\r\n\r\n\r\n\r\n\r\n\r\n");
  StartTerminal();
  EXPECT_EQ(StatusCells(), c.status);
  EXPECT_TRUE(PortIsOpen(1));
  EXPECT_EQ(tm.Peer(0).Framing().divisor, c.divisor);
  FromPeer(0, "slow hello");
  EXPECT_TRUE(OnScreen("slow hello")) << tm.Screen();
  // Drops whatever was sent earlier, so that the check below sees the key press alone.
  tm.Peer(0).ClearSent();
  Press('k');
  EXPECT_EQ(Sent(0), "k");
}

INSTANTIATE_TEST_SUITE_P(Rates, SlowRateTest,
                         ::testing::Values(SlowRateCase{"Baud600", "8", "COM1:   600,N,8,1", 192},
                                           SlowRateCase{"Baud300", "9", "COM1:   300,N,8,1", 384}),
                         [](const auto& p) { return p.param.name; });

// The blank line between "b" and "d" is an empty third parameter. It has to be written back, or
// "d" would move up a field at the next start.
TEST_F(SettingsFileTest, UnchangedSettingsAreWrittenBackByteForByte) {
  const std::string ini =
      "1\r\n4 3\r\n0 2\r\n3 2\r\n0 1\r\nprog.exe\r\na\r\nb\r\n\r\nd\r\nf1.bin\r\nf2.bin\r\n";
  WriteIni(ini);
  StartTerminal();
  Quit();
  EXPECT_EQ(ReadIni(), ini);
}

// Either line ending is accepted on reading, but the file is written with CRLF throughout, so a
// file with bare LF changes form at the first save.
TEST_F(SettingsFileTest, LfOnlyFileIsReadAndWrittenBackWithCrLf) {
  WriteIni("0\n2 5\n1 3\n2 3\n1 0\nrun.bin\nx\n\n\n\nl1\n");
  StartTerminal();
  Quit();
  EXPECT_EQ(ReadIni(), "0\r\n2 5\r\n1 3\r\n2 3\r\n1 0\r\nrun.bin\r\nx\r\n\r\n\r\n\r\nl1\r\n");
}

// The echo shows the number from the file plus one, even for a port that cannot be selected. The
// terminal itself comes up on COM2, and quitting replaces the 5 with that port's number.
TEST_F(SettingsFileTest, StartPortFiveIsEchoedAsPortSixAndSelectsCom2) {
  WriteIni("5\r\n1 1\r\n0 0\r\n3 3\r\n0 0\r\n\r\n\r\n\r\n\r\n\r\n");
  StartTerminal();
  const int row = RowWith("Current setting:");
  ASSERT_GE(row, 0);
  EXPECT_EQ(tm.RowTrimmed(row + 1), "COM6");
  EXPECT_EQ(ActivePort, 1);
  EXPECT_EQ(StatusCells(), "COM2: 57600,N,8,1");
  Quit();
  EXPECT_EQ(ReadIni().substr(0, 3), "1\r\n") << "line 1 is the port in use";
}

// The texts go by line position, so the empty file name and parameters keep their places and
// "a.bin" is not mistaken for one of them.
TEST_F(SettingsFileTest, ListWithEmptyAutoFileReadsBackWhole) {
  const std::string ini = "0\r\n1 1\r\n0 0\r\n3 3\r\n0 0\r\n\r\n\r\n\r\n\r\n\r\na.bin\r\nb.bin\r\n";
  WriteIni(ini);
  StartTerminal();
  EXPECT_EQ(AutoFile[0], '\0');
  EXPECT_EQ(Current().list, (std::vector<std::string>{"a.bin", "b.bin"}));
  Quit();
  EXPECT_EQ(ReadIni(), ini);
}

// Names past the tenth are dropped on loading. Since the save writes what was loaded, they also
// disappear from the file.
TEST_F(SettingsFileTest, MoreThanTenListLinesLoadTenAndSaveTen) {
  std::string ini = "0\r\n1 1\r\n0 0\r\n3 3\r\n0 0\r\nf\r\n\r\n\r\n\r\n\r\n";
  std::string ten;
  for (int i = 1; i <= 12; ++i) {
    const std::string line = "n" + std::to_string(i) + "\r\n";
    ini += line;
    if (i <= 10) ten += line;
  }
  WriteIni(ini);
  StartTerminal();
  EXPECT_EQ(MultiFileCount, 10);
  EXPECT_STREQ(MultiFileList[9], "n10");
  EXPECT_TRUE(OnScreen("ALT_F9 will auto download : n1 n2 n3 n4 n5 n6 n7 n8 n9 n10"));
  Quit();
  EXPECT_EQ(ReadIni(), "0\r\n1 1\r\n0 0\r\n3 3\r\n0 0\r\nf\r\n\r\n\r\n\r\n\r\n" + ten);
}

TEST_F(SettingsFileTest, SaveThatCannotReplaceTheFileReportsWhy) {
  // A folder in the file's place: the new version cannot be renamed over it.
  std::filesystem::create_directory(IniPath());
  // With something inside, the folder also shows whether a failed save deletes anything.
  std::filesystem::path inside = IniPath() / "keep";
  { std::ofstream(inside) << "x"; }
  StartTerminal();
  Quit();
  const std::string error = SettingsSaveError();
  EXPECT_NE(error.find("Zovur.ini"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(IniPath()));
  EXPECT_TRUE(std::filesystem::exists(inside));
}

// A save killed mid-write (SIGKILL, power cut) leaves its temporary beside
// the file; later saves remove such leftovers, and only them.
class LeftBehindTest : public SettingsTest {
 protected:
  std::filesystem::path Make(const std::string& name, bool old) const {
    const std::filesystem::path path = tm.Dir() / name;
    std::ofstream(path) << "0\r\n1 1\r\n";  // cut short, as a killed save leaves it
    if (old) {
      std::filesystem::last_write_time(
          path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    return path;
  }
  // Runs one start and quit. No Zovur.ini exists beforehand, so a successful save must produce the
  // default content, whatever leftovers lie beside it.
  void SaveOnce() {
    StartTerminal();
    Quit();
    EXPECT_TRUE(SettingsSaveError().empty()) << SettingsSaveError();
    EXPECT_EQ(ReadIni(), kDefaultIni);
  }
};

// A temporary is removed when it is old and its name is exactly "Zovur.ini.new-" plus six letters
// or digits. Each kept file misses one condition: too fresh, five or seven characters, an
// underscore, another base name or letter case, ".old", or a further ending.
TEST_F(LeftBehindTest, SaveRemovesTheTemporariesOfKilledSavesAndNoOtherFile) {
  const std::filesystem::path killed[] = {Make("Zovur.ini.new-a1B2c3", true),
                                          Make("Zovur.ini.new-ZZZZZZ", true)};
  const std::filesystem::path kept[] = {
      Make("Zovur.ini.new-Fresh1", false),  // a save writing now, or just killed
      Make("Zovur.ini.new-abc12", true),    Make("Zovur.ini.new-abc1234", true),
      Make("Zovur.ini.new-ab_c12", true),   Make("zovur.ini.new-abc123", true),
      Make("Other.ini.new-abc123", true),   Make("Zovur.ini.old-abc123", true),
      Make("Zovur.ini.new-abc123.bak", true)};
  SaveOnce();
  for (const auto& path : killed) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

// All three names fit the pattern, with six characters after the dash, so the name is not what
// protects them.
TEST_F(LeftBehindTest, ATemporaryStillLockedAFolderAndALinkAreKept) {
  // One another program's save holds: its lock says it is being written.
  const std::filesystem::path held = Make("Zovur.ini.new-Locked", true);
  const int held_fd = open(held.c_str(), O_RDONLY);
  ASSERT_GE(held_fd, 0);
  // The lock belongs to this open file description. A save that opens the file itself therefore
  // finds it locked, even within the same process.
  ASSERT_EQ(flock(held_fd, LOCK_EX), 0);
  const std::filesystem::path folder = tm.Dir() / "Zovur.ini.new-Folder";
  std::filesystem::create_directory(folder);
  // The link's target lies outside the name pattern and must survive too: neither the link nor
  // what it points to may be deleted.
  const std::filesystem::path outside = Make("outside.txt", true);
  const std::filesystem::path link = tm.Dir() / "Zovur.ini.new-Link12";
  std::filesystem::create_symlink(outside, link);
  SaveOnce();
  // Closing the descriptor releases the lock, so it must stay open until the save is over.
  close(held_fd);
  EXPECT_TRUE(std::filesystem::exists(held));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::exists(outside));
}

// The content is a std::string rather than a C string because some cases contain NUL bytes.
struct DamagedCase {
  const char* name;
  std::string ini;
  Loaded expected;
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

// Used for words right at and just over the limits: 119 and 120 for the file name, 19 and 20 for a
// parameter, 39 and 40 for a list name.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Builds an expected snapshot. Texts that are left out default to empty, so a case names just what
// its file should have set. The indices go in pairs, COM1 then COM2, for baud, parity, data and
// stop.
Loaded With(int16_t startPort, std::array<int16_t, 8> indices, std::string autoFile = "",
            std::array<std::string, 4> params = {}, std::vector<std::string> list = {}) {
  return {startPort, indices, std::move(autoFile), std::move(params), std::move(list)};
}

// NUL bytes, a lone CR, bytes above 0x7F and DOS end-of-file marks.
constexpr char kGarbage[] = "\x00\xff\xfe\r\r\n\x80\x81 \x00 2\n\x1a\x1a\x1a\r\n\xc3\x28\n";

// A NUL inside the start port, a baud index, the file name, a parameter and
// a list name.
constexpr char kNulInWords[] =
    "1\0\r\n2\0 3\r\n0 0\r\n3 3\r\n0 0\r\nfo\0o.exe\r\np\0\r\nok\r\n\r\n\r\na\0b good\r\n";

// The five number lines at their start values, for cases that are about the texts after them.
const std::string kHead = "0\r\n1 1\r\n0 0\r\n3 3\r\n0 0\r\n";

// Every number is judged by itself. In the first case "10 -1" leaves both baud indices at 1, while
// "5 4" leaves COM1's parity at 0 and still sets COM2's to 4. Valid indices are 0-9 for baud, 0-4
// for parity, 0-3 for data and 0-1 for stop.
std::vector<DamagedCase> DamagedCases() {
  // A word that is too long or holds a control character is dropped whole, not shortened, and its
  // field stays empty while later lines keep their places. The cases with NUL bytes pass an
  // explicit length, because building the string from the pointer alone would stop at the first
  // NUL.
  return {
      {"IndicesOutOfRangeKeepTheirStartValue",
       "0\r\n10 -1\r\n5 4\r\n4 0\r\n2 1\r\n",
       With(0, {1, 1, 0, 4, 3, 0, 0, 1})},
      {"LastValidIndices", "1\r\n9 0\r\n4 0\r\n0 3\r\n1 0\r\n",
       With(1, {9, 0, 4, 0, 0, 3, 1, 0})},
      {"NonNumbersKeepTheirStartValue",
       "x\r\n1 y\r\n0x1 2\r\n3.5 +2\r\n- 1\r\n",
       With(0, {1, 1, 0, 2, 3, 2, 0, 1})},
      {"HugeNumbers", "99999999999999999999\r\n70000 1\r\n",
       With(0, {1, 1, 0, 0, 3, 3, 0, 0})},
      {"FileEndsAfterTheBaudLine", "1\r\n2 3\r\n", With(1, {2, 3, 0, 0, 3, 3, 0, 0})},
      {"FileEndsInsideTheParameters", kHead + "p.bin\r\nx\r\n",
       With(0, kStartIndices, "p.bin", {"x", "", "", ""})},
      {"EmptyFile", "", With(0, kStartIndices)},
      {"LastLineWithoutLineEnd", kHead + "p.bin\r\n\r\n\r\n\r\n\r\nlast",
       With(0, kStartIndices, "p.bin", {}, {"last"})},
      {"FieldsThatJustFit",
       kHead + Repeat('a', 119) + "\r\n" + Repeat('b', 19) + "\r\n\r\n\r\n\r\n" +
           Repeat('c', 39) + "\r\n",
       With(0, kStartIndices, Repeat('a', 119), {Repeat('b', 19), "", "", ""},
            {Repeat('c', 39)})},
      {"WordsLongerThanTheirFieldAreNotCut",
       kHead + Repeat('a', 120) + "\r\n" + Repeat('b', 20) + "\r\nok\r\n\r\n\r\n" +
           Repeat('c', 40) + "\r\nnext\r\n",
       With(0, kStartIndices, "", {"", "ok", "", ""}, {"next"})},
      {"VeryLongLines",
       Repeat('7', 5000) + "\r\n1 1 " + Repeat(' ', 3000) + "\r\n0 0\r\n3 3\r\n0 0\r\n" +
           Repeat('z', 5000) + "\r\n\r\n\r\n\r\n\r\n" + Repeat('y', 5000) + " tail\r\n",
       With(0, kStartIndices, "", {}, {"tail"})},
      {"BlankListLinesAreSkippedAndWordsSplit",
       kHead + "f\r\n\r\n\r\n\r\n\r\n\r\n  a.bin   b.bin\r\n\r\n\tc.bin\r\n",
       With(0, kStartIndices, "f", {}, {"a.bin", "b.bin", "c.bin"})},
      {"ListWordsNeverMoveUpIntoTheTexts", kHead + "\r\n\r\n\r\n\r\n\r\nlist.bin\r\n",
       With(0, kStartIndices, "", {}, {"list.bin"})},
      {"ControlCharactersAreNotTaken",
       kHead + "ab\x1b[2Jcd\r\nok\r\n\x01\r\n\r\n\r\nx\x7fy\r\ngood\r\n",
       With(0, kStartIndices, "", {"ok", "", "", ""}, {"good"})},
      {"NulInsideAWordIsAControlCharacter",
       std::string(kNulInWords, sizeof kNulInWords - 1),
       With(0, {1, 3, 0, 0, 3, 3, 0, 0}, "", {"", "ok", "", ""}, {"good"})},
      {"BinaryGarbage",
       std::string(kGarbage, sizeof kGarbage - 1),
       With(0, kStartIndices)},
  };
}

class DamagedFileTest : public SettingsTest,
                        public ::testing::WithParamInterface<DamagedCase> {};

// Even an empty file brings up the "Current setting:" echo, since the file's presence decides that
// and not its content. The snapshot is taken before quitting, and the save afterwards must succeed
// whatever the old file looked like.
TEST_P(DamagedFileTest, ValidPartsLoadTheRestKeepsItsStartValue) {
  WriteIni(GetParam().ini);
  StartTerminal();
  EXPECT_EQ(Current(), GetParam().expected);
  EXPECT_TRUE(OnScreen("Current setting:"));
  // Whatever was loaded, the status line shows values of the tables.
  EXPECT_EQ(StatusCells().find('?'), std::string::npos) << StatusCells();
  Quit();
  EXPECT_TRUE(SettingsSaveError().empty()) << SettingsSaveError();
}

// The case names serve directly as test names, so they may contain nothing but letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest, ::testing::ValuesIn(DamagedCases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
