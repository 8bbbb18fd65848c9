// The scripts of examples/, each run as a field engineer would start it,
// with zovur run against the simulated controller and Quel module.
#include <filesystem>
#include <fstream>

#include "tests/batch/batch_e2e.h"

namespace batchtest {
namespace {

namespace fs = std::filesystem;

// Joins the path onto the source tree because the tests start zovur in a temporary directory,
// where a relative examples/ path would not lead to the script.
std::string Example(const std::string& name) { return (fs::path(ZOVUR_SOURCE_TREE) / "examples" / name).string(); }

TEST(Examples, CommissioningSetsTheClockLoadsAndStartsTheProgram) {
  e2e::TempDir dir;
  std::ofstream(dir.path() / "prog.exe", std::ios::binary) << std::string(1500, 'c');
  // What follows "--" goes to the script. "4 5" is one argument with a space in it and must stay
  // in one piece, as the expected "parameters: 4 5" shows. The disk of "sim:disk" and prog.exe are
  // both relative to the temporary directory.
  auto zovur = Zovur({"run", Example("commission.lua"), "--json", "--line", "sim:disk", "--", "prog.exe", "4 5"},
                     dir.path().string());
  ASSERT_EQ(zovur->Wait(), 0) << zovur->out << zovur->err;
  EXPECT_NE(zovur->out.find("\"running with parameters: 4 5\""), std::string::npos) << zovur->out;
  EXPECT_NE(zovur->out.find("\"bytes\":1500"), std::string::npos) << zovur->out;
  EXPECT_NE(zovur->out.find("\"clock set to "), std::string::npos) << zovur->out;
  EXPECT_TRUE(fs::exists(dir.path() / "disk" / "prog.exe"));
}

TEST(Examples, CommissioningWithoutAProgramFailsAndSaysWhatToGive) {
  e2e::TempDir dir;
  auto zovur = Zovur({"run", Example("commission.lua")}, dir.path().string());
  // Status 3 means that the script ran and failed, so the missing argument is found by the script
  // itself.
  ASSERT_EQ(zovur->Wait(), 3) << zovur->out << zovur->err;
  EXPECT_NE(zovur->out.find("give the program file"), std::string::npos) << zovur->out;
}

TEST(Examples, QuelStatesReadsEveryChannelWithAndWithoutTheChecksum) {
  e2e::TempDir dir;
  // The vector type is written out for both elements, since the loop could not deduce a type from
  // nested bare braces. The "--" in the second keeps checksum from being read as an option of
  // zovur.
  for (std::vector<std::string> extra : {std::vector<std::string>{}, std::vector<std::string>{"--", "checksum"}}) {
    std::vector<std::string> args{"run", Example("quel_states.lua"), "--json", "--line", "quel"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto zovur = Zovur(args, dir.path().string());
    ASSERT_EQ(zovur->Wait(), 0) << zovur->out << zovur->err;
    EXPECT_NE(zovur->out.find("\"module\":\"QUELSIM-4\""), std::string::npos) << zovur->out;
    EXPECT_NE(zovur->out.find("\"ch1\":1.25"), std::string::npos) << zovur->out;
    EXPECT_NE(zovur->out.find("\"ch3\":20"), std::string::npos) << zovur->out;
  }
}

TEST(Examples, CheckVersionPassesOnEveryLineOrFailsTheOnesBehind) {
  e2e::TempDir dir;
  auto good = Zovur({"run", Example("check_version.lua"), "--line", "quel", "--line", "quel-instant", "--", "1.3"},
                    dir.path().string());
  ASSERT_EQ(good->Wait(), 0) << good->out << good->err;
  // The first "quel: " is the line's name, which zovur puts before printed text; the second
  // belongs to what the script prints.
  EXPECT_NE(good->out.find("quel: quel: version 1.3"), std::string::npos) << good->out;
  auto behind = Zovur({"run", Example("check_version.lua"), "--line", "quel", "--", "1.4"}, dir.path().string());
  ASSERT_EQ(behind->Wait(), 3) << behind->out << behind->err;
  EXPECT_NE(behind->out.find("quel has version 1.3, not 1.4"), std::string::npos) << behind->out;
}

}  // namespace
}  // namespace batchtest
