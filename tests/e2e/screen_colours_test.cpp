// The PC's colours as the user sees them: the real binary in tmux under
// terminal types of 256, 16 and 8 colours and without colour, with and
// without --mono. Each cell's SGR colours are mapped back to the PC colour
// they show (by the palette's RGB values, not by the program's tables) and
// compared with the attribute the program writes there.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

enum class Depth { k256, k16, k8, kNone };

// Terminals number the eight base colours red before blue; the PC blue
// before red.
int PcOfAnsi(int ansi) {
  static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kPc[ansi & 7] | (ansi & 8);
}

// The PC colour a terminal colour shows; -1 when it is the terminal's own.
int PcColour(int index, bool bold_brightens, bool bold, Depth depth) {
  if (index < 0) return -1;
  if (depth == Depth::k256 && index >= 16) return e2e::PcColourOf256(index);
  int pc = PcOfAnsi(index);
  if (depth == Depth::k8 && bold_brightens && bold) pc |= 8;
  return pc;
}

// The PC attribute a coloured cell shows (-1 when a colour is the
// terminal's own).
int ShownAttribute(const e2e::PaneCell& cell, Depth depth) {
  int fg = PcColour(cell.fg, true, cell.bold, depth);
  int bg = PcColour(cell.bg, false, false, depth);
  if (fg < 0 || bg < 0) return -1;
  if (cell.reverse) std::swap(fg, bg);
  return fg | bg << 4;
}

// What a terminal without colour can show, and what --mono shows.
struct Look {
  bool bright = false, reverse = false, underline = false;
  bool operator==(const Look&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Look& l) {
  return out << "{bright " << l.bright << ", reverse " << l.reverse << ", underline " << l.underline << "}";
}

// A grey cell's look: bright when bold or in the bright white.
Look ShownLook(const e2e::PaneCell& cell, Depth depth) {
  Look look{cell.bold, cell.reverse, cell.underline};
  if (depth != Depth::kNone && cell.fg >= 0) look.bright = look.bright || PcColour(cell.fg, false, false, depth) == 15;
  return look;
}

// A monochrome adapter: bright with bit 3, reverse for 0x70, underline for
// foreground 1.
Look MonochromeLook(int attribute) {
  return {(attribute & 0x08) != 0, (attribute & 0x77) == 0x70, (attribute & 0x07) == 0x01};
}

// A terminal without colour: a bar of any paper but black in reverse, a
// bright ink bold.
Look NoColourLook(int attribute) { return {(attribute & 0x08) != 0, (attribute & 0x70) != 0, false}; }

struct ColourCase {
  const char* name;
  const char* term;
  Depth depth;
  bool mono;
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

// A 16-colour terminal type made for the test (none ships with the base
// system): the 256-colour xterm cut down to 16 colours. Without
// back-colour erase, since capture-pane leaves out cells erased in a colour
// (ncurses then writes the blanks).
std::string SixteenColourTerminfo(const std::filesystem::path& dir) {
  std::ofstream source(dir / "zovur16.src");
  source << "zovur-16color|xterm with sixteen colours,\n\tcolors#16, pairs#256, bce@, use=xterm-256color,\n";
  source.close();
  std::string command = "tic -x -o '" + (dir / "terminfo").string() + "' '" + (dir / "zovur16.src").string() + "'";
  return std::system(command.c_str()) == 0 ? (dir / "terminfo").string() : std::string();
}

class Colours : public ::testing::TestWithParam<ColourCase> {
 protected:
  void SetUp() override {
    e2e::SessionOptions options;
    options.args = {"--com1", pty_.slave_path(), "--com2", "none"};
    if (GetParam().mono) options.args.push_back("--mono");
    options.term = GetParam().term;
    if (GetParam().depth == Depth::k16) {
      std::string terminfo = SixteenColourTerminfo(dir_.path());
      ASSERT_FALSE(terminfo.empty()) << "tic could not build the 16-colour terminal type";
      options.env.push_back("TERMINFO=" + terminfo);
    }
    session_ = std::make_unique<e2e::TmuxSession>(options);
    ASSERT_TRUE(session_->Started()) << session_->Error();
    ASSERT_TRUE(session_->WaitForScreen("COM1: ")) << session_->Capture();
  }

  // Checks that cells [col, col + count) of `row` show `colour` (`mono`
  // with --mono). A blank shows only its paper (and reverse, underline).
  void ExpectAttribute(const e2e::PaneCells& cells, int row, int col, int count, int colour, int mono,
                       const char* what) {
    const Depth depth = GetParam().depth;
    for (int c = col; c < col + count; ++c) {
      const e2e::PaneCell& cell = cells[static_cast<size_t>(row)][static_cast<size_t>(c)];
      SCOPED_TRACE(std::string(what) + " at row " + std::to_string(row) + " column " + std::to_string(c));
      const bool blank = cell.glyph == U' ';
      if (GetParam().mono || depth == Depth::kNone) {
        Look shown = ShownLook(cell, depth);
        Look expected = GetParam().mono ? MonochromeLook(mono) : NoColourLook(colour);
        if (blank) shown.bright = expected.bright = false;
        EXPECT_EQ(shown, expected);
        if (GetParam().mono && depth != Depth::kNone) {
          // Grey on black, whatever the colours would be.
          if (!blank) {
            EXPECT_EQ(PcColour(cell.fg, false, false, depth) & 7, 7);
          }
          EXPECT_EQ(PcColour(cell.bg, false, false, depth), 0);
        }
      } else {
        // Eight colours have no bright paper.
        const int expected = depth == Depth::k8 ? colour & 0x7F : colour;
        const int shown = ShownAttribute(cell, depth);
        char text[64];
        std::snprintf(text, sizeof text, "shows 0x%02X, expected 0x%02X", shown & 0xFF, expected);
        // With eight colours a bright ink over its own dark paper (the
        // port label, yellow on brown) needs a stand-in: any ink but the
        // paper's colour.
        const bool stand_in = depth == Depth::k8 && (colour & 7) == (colour >> 4 & 7) && (colour & 15) != colour >> 4;
        if (blank) {
          EXPECT_EQ(PcColour(cell.reverse ? cell.fg : cell.bg, false, false, depth), expected >> 4) << text;
        } else if (stand_in) {
          EXPECT_EQ(shown >> 4, expected >> 4) << text;
          EXPECT_NE(shown & 7, expected >> 4) << text;
        } else {
          EXPECT_EQ(shown, expected) << text;
        }
      }
    }
  }

  e2e::TempDir dir_;
  e2e::PtyPair pty_;
  std::unique_ptr<e2e::TmuxSession> session_;
};

TEST_P(Colours, KeyHintsStatusLineHelpAndLineModeShowTheirAttributes) {
  e2e::PaneCells cells = session_->CaptureCells();
  ASSERT_EQ(e2e::CellText(cells, 24, 0, 15), "ALT_1/2:COM1/2 ");
  ExpectAttribute(cells, 24, 0, 46, 0x1F, 0x07, "key hints");
  ASSERT_EQ(e2e::CellText(cells, 24, 62, 5), "COM1:");
  ExpectAttribute(cells, 24, 62, 5, 0x6E, 0x6E, "port label");
  ExpectAttribute(cells, 24, 67, 12, 0x2F, 0x07, "status fields");

  // The page's text may show before its last row is painted (a slow build
  // draws a frame in pieces): wait until the bottom row's look has changed.
  auto row_look = [](const e2e::PaneCells& shown, size_t row) {
    std::string look;
    for (const e2e::PaneCell& cell : shown[row]) {
      look += std::to_string(cell.fg) + "," + std::to_string(cell.bg) + (cell.bold ? "b" : "") +
              (cell.reverse ? "r" : "") + (cell.underline ? "u" : "") + ";";
    }
    return look;
  };
  const std::string bottom_before = row_look(session_->CaptureCells(), 23);
  session_->SendKeys({"F1"});
  ASSERT_TRUE(session_->WaitForScreen("key define")) << session_->Capture();
  e2e::PollUntil([&] { return row_look(session_->CaptureCells(), 23) != bottom_before; }, 5s);
  cells = session_->CaptureCells();
  ExpectAttribute(cells, 0, 0, 80, 0x3F, 0x3F, "help page");
  ExpectAttribute(cells, 23, 0, 80, 0x3F, 0x3F, "help page");
  session_->SendKeys({"Escape"});
  ASSERT_TRUE(e2e::PollUntil([&] { return session_->Capture().find("key define") == std::string::npos; }, 5s));

  session_->SendKeys({"M-l"});
  ASSERT_TRUE(session_->WaitForScreen("PC>")) << session_->Capture();
  session_->SendText("ab");
  ASSERT_TRUE(session_->WaitForScreen("PC>ab")) << session_->Capture();
  session_->SendKeys({"Enter"});
  ASSERT_TRUE(pty_.WaitForReceived("ab\r")) << pty_.Received();
  pty_.Write("ok\r");
  ASSERT_TRUE(e2e::PollUntil([&] {
    std::string screen = session_->Capture();
    return screen.find("Quel>ok") != std::string::npos && screen.rfind("PC>") > screen.find("Quel>ok");
  }, e2e::kDefaultWait)) << session_->Capture();
  cells = session_->CaptureCells();
  int prompt_row = -1, reply_row = -1;
  for (int row = 0; row < 24; ++row) {
    if (e2e::CellText(cells, row, 0, 5) == "PC>ab") prompt_row = row;
    if (e2e::CellText(cells, row, 0, 7) == "Quel>ok") reply_row = row;
  }
  ASSERT_GE(prompt_row, 0) << session_->Capture();
  ASSERT_EQ(reply_row, prompt_row + 1) << session_->Capture();
  ExpectAttribute(cells, prompt_row, 0, 3, 0x70, 0x70, "PC> prompt");
  ExpectAttribute(cells, prompt_row, 3, 2, 0x1F, 0x1F, "typed line");
  ExpectAttribute(cells, reply_row, 0, 5, 0x3F, 0x3F, "Quel> marker");
  ExpectAttribute(cells, reply_row, 5, 2, 0x5E, 0x5E, "reply");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, Colours,
    ::testing::Values(ColourCase{"Tmux256", "tmux-256color", Depth::k256, false},
                      ColourCase{"Tmux256Mono", "tmux-256color", Depth::k256, true},
                      ColourCase{"Sixteen", "zovur-16color", Depth::k16, false},
                      ColourCase{"SixteenMono", "zovur-16color", Depth::k16, true},
                      ColourCase{"Screen8", "screen", Depth::k8, false},
                      ColourCase{"Screen8Mono", "screen", Depth::k8, true},
                      ColourCase{"NoColour", "vt100", Depth::kNone, false},
                      ColourCase{"NoColourMono", "vt100", Depth::kNone, true}),
    [](const ::testing::TestParamInfo<ColourCase>& param) { return std::string(param.param.name); });

}  // namespace
