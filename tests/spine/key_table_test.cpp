// The full-screen key table: each key code bound once, to the action of its
// row, and each row's action seen through the running terminal.
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "screen/help_viewer.h"
#include "screen/text_window.h"
#include "serial/port_driver.h"
#include "session/keys.h"
#include "terminal/key_table.h"
#include "terminal/line_mode.h"
#include "terminal/settings_file.h"
#include "tests/spine/spine_fixture.h"
#include "transfer/block_download.h"

namespace {

TEST(KeyTableTest, BindsTheTwentyOneKeysOnceEach) {
  // Extended keys carry their scan code in the high byte and zero in the low one. Comparing whole
  // maps at the end catches a missing key as well as an extra one.
  const std::map<uint16_t, std::string> expected = {
      {0x1200, "ALT_E"}, {0x1400, "ALT_T"},   {0x1600, "ALT_U"},  {0x2000, "ALT_D"},
      {0x2600, "ALT_L"}, {0x2D00, "ALT_X"},   {0x2E00, "ALT_C"},  {0x3B00, "F1"},
      {0x3C00, "F2"},    {0x3F00, "F5"},      {0x4000, "F6"},     {0x4200, "F8"},
      {0x4300, "F9"},    {0x5F00, "CTRL_F2"}, {0x6100, "CTRL_F4"}, {0x6900, "ALT_F2"},
      {0x7000, "ALT_F9"}, {0x7800, "ALT_1"},  {0x7900, "ALT_2"},  {0x8A00, "CTRL_F12"},
      {0x8C00, "ALT_F12"},
  };
  std::map<uint16_t, std::string> found;
  std::set<void (*)()> actions;
  for (const KeyBinding& b : FullScreenKeyTable()) {
    // emplace reports false when the code is already there, which is how a second binding of the
    // same key is noticed; the set of actions works the same way.
    EXPECT_TRUE(found.emplace(b.code, b.name).second) << "bound twice: " << b.name;
    EXPECT_NE(b.action, nullptr) << b.name;
    EXPECT_TRUE(actions.insert(b.action).second) << "shares its action: " << b.name;
    EXPECT_EQ(b.code & 0xFF, 0) << b.name;
    // The address is compared and not just the contents: the lookup has to return the table's own
    // row.
    EXPECT_EQ(FindKeyBinding(b.code), &b);
  }
  EXPECT_EQ(found, expected);
  // A plain character and an unbound function key both give null, which leaves it to the caller to
  // send or discard them.
  EXPECT_EQ(FindKeyBinding('a'), nullptr);
  EXPECT_EQ(FindKeyBinding(key::kF3), nullptr);
}

// What one key does in the running terminal: state set before it, the keys
// pressed (the row's key first, then answers or the way out of its mode),
// bytes the controller sends meanwhile, and what must hold afterwards.
struct RowCase {
  const char* name;
  std::function<void()> before;
  std::vector<uint16_t> keys;
  const char* sent;  // what reaches COM1; nullptr: not looked at
  // Evaluated after the row's last key; left empty where the bytes sent say enough.
  std::function<bool()> check;
};

// Builds the key sequence of a row: the key itself, then typed characters, then closing keys. The
// cast to uint8_t keeps a character above 0x7F from being sign-extended into something that looks
// like an extended key code.
std::vector<uint16_t> Keys(uint16_t first, std::string_view typed = {},
                           std::vector<uint16_t> last = {}) {
  std::vector<uint16_t> keys = {first};
  for (char c : typed) keys.push_back(static_cast<uint8_t>(c));
  keys.insert(keys.end(), last.begin(), last.end());
  return keys;
}

class KeyRowTest : public SpineTest {
 protected:
  void SetUp() override {
    // A controller that acknowledges every 260-byte block.
    tm.Peer(0).OnByte([this](uint8_t, ScriptedPeer& peer) {
      if (++received_ % 260 == 0) peer.Send(std::string(1, '\x06'));
    });
    StartTerminal();
  }
  // One cell with the attribute is enough, since a highlight covers only part of a row.
  bool RowHasAttr(int row, uint8_t attr) {
    for (int col = 0; col < 80; ++col) {
      if (tm.AttrAt(col, row) == attr) return true;
    }
    return false;
  }
  static std::string Trimmed(const char* text) {
    std::string s(text);
    // For a text of blanks only, find_last_not_of returns npos, and npos + 1 is 0, so the whole
    // string is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  int received_ = 0;
};

TEST_F(KeyRowTest, EachRowRunsItsOwnAction) {
  // The rows form one session and depend on their order. ALT_2 has to be followed by ALT_1 to get
  // back to COM1, CTRL_F12 is switched on and then off, and help, setup and the hex monitor are
  // each left by the row after them. CTRL_F2 opens the two windows that the first ALT_X leaves;
  // only the second ALT_X ends the program, so it stays last.
  const RowCase cases[] = {
      {"ALT_D", {}, Keys(key::kAltD), "date 04/14/2000\r", nullptr},
      {"ALT_T", {}, Keys(key::kAltT), "time 09:05:07\r", nullptr},
      {"F9", {}, Keys(key::kF9), "load\r", [] { return AutoLoadArmed == 1 && RunAfterLoad == 0; }},
      {"F8", {}, Keys(key::kF8), "load\r", [] { return AutoLoadArmed == 1 && RunAfterLoad == 1; }},
      {"ALT_F9, empty list", [] { MultiFileCount = 0; }, Keys(key::kAltF9), "",
       [] { return AutoLoadArmed == 0 && MultiFilesLeft == 0; }},
      {"ALT_F9, two files",
       [] {
         // The count and the names have to agree: ALT_F9 takes the number of files left from the
         // count, 2 here, and sends just one "load" to begin with. With a count of 0 it sends
         // nothing and arms nothing.
         MultiFileCount = 2;
         std::strcpy(MultiFileList[0], "a.bin");
         std::strcpy(MultiFileList[1], "b.bin");
       },
       Keys(key::kAltF9), "load\r", [] { return AutoLoadArmed == 1 && MultiFilesLeft == 2; }},
      {"F5", [] { std::strcpy(AutoFile, "run.bin"); }, Keys(key::kF5), "run.bin\r", nullptr},
      {"F2", {}, Keys(key::kF2, "prog.bin\r"), "", [] { return std::strcmp(AutoFile, "prog.bin") == 0; }},
      {"F6", {}, Keys(key::kF6, "p1 *\r"), "", [] { return std::strcmp(AutoParams[0], "p1") == 0; }},
      {"ALT_F2", {}, Keys(key::kAltF2, "m.bin *\r"), "",
       [] { return MultiFileCount == 1 && std::strcmp(MultiFileList[0], "m.bin") == 0; }},
      {"ALT_E", {}, Keys(key::kAltE, "none.bin\r"), nullptr,
       [this] { return OnScreen("Cannot open file:none.bin") && OnScreen("Back to Terminal mode"); }},
      {"ALT_U", {}, Keys(key::kAltU), "",
       [this] { return OnScreen("Cannot find file:main.img") && OnScreen("Back to Terminal mode"); }},
      {"ALT_2", {}, Keys(key::kAlt2), "", [] { return ActivePort == 1 && PortIsOpen(2); }},
      {"ALT_1", {}, Keys(key::kAlt1), "", [] { return ActivePort == 0 && PortIsOpen(1); }},
      {"CTRL_F12", {}, Keys(key::kCtrlF12), "", [] { return CrAddsLf == 1; }},
      {"CTRL_F12 again", {}, Keys(key::kCtrlF12), "", [] { return CrAddsLf == 0; }},
      {"ALT_L", {}, Keys(key::kAltL), "", [] { return LineMode != 0; }},
      {"ALT_F12 in line mode", {}, Keys(key::kAltF12, "", {key::kAltL}), "",
       [] { return ChecksumOn != 0 && LineMode == 0; }},
      {"ALT_F12 in normal mode", {}, Keys(key::kAltF12), "", [] { return ChecksumOn != 0; }},
      {"F1", {}, Keys(key::kF1), "", [this] { return OnScreen(Trimmed(HelpLines[2])); }},
      {"ESC leaves help", {}, Keys(key::kEsc), "", [this] { return !OnScreen(Trimmed(HelpLines[2])); }},
      {"ALT_C", {}, Keys(key::kAltC), "", [this] { return RowHasAttr(24, HighlightAttr); }},
      {"ESC leaves setup", {}, Keys(key::kEsc), "", [this] { return !RowHasAttr(24, HighlightAttr); }},
      {"CTRL_F4", [this] { tm.Peer(0).Send("A"); }, Keys(key::kCtrlF4), "",
       [this] { return OnScreen("[41]"); }},
      {"q leaves the hex monitor", {}, Keys('q'), "", nullptr},
      {"CTRL_F2", {}, Keys(key::kCtrlF2), "", [this] { return tm.Row(12).find("COM1") == 0; }},
      {"ALT_X leaves two windows", {}, Keys(key::kAltX), "",
       [this] { return !tm.Finished() && PortIsOpen(1) && tm.Row(24).find("ALT_1/2") == 0; }},
      {"ALT_X", {}, Keys(key::kAltX), "", [this] { return tm.Finished(); }},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Sent(0) gathers bytes until it is cleared, so without this a row would also see the commands
    // of the rows before it.
    tm.Peer(0).ClearSent();
    // Rows run one after another in one program: no arming carries over.
    AutoLoadArmed = 0;
    RunAfterLoad = 0;
    MultiFilesLeft = 0;
    // Runs after the resets, so that whatever a row prepares is still in place when its keys
    // arrive.
    if (c.before) c.before();
    for (uint16_t k : c.keys) Press(k);
    // An empty string is a real expectation, that nothing reached COM1. Only nullptr skips the
    // check, as for ALT_E, whose download puts a block on the line.
    if (c.sent) {
      EXPECT_EQ(Sent(0), c.sent);
    }
    if (c.check) {
      EXPECT_TRUE(c.check()) << tm.Screen();
    }
  }
}

}  // namespace
