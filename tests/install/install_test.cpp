// What a user installs: `cmake --install`, the .deb that cpack builds, the
// man pages, the version and the bash completion, each checked on the files
// as they come out of the build.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/read_file.h"

namespace fs = std::filesystem;

namespace {

// The status stays -1 when popen fails or when a signal ended the shell, so a test that expects 0
// fails in those cases as well as on an ordinary error code.
struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Wraps a word in single quotes so that the shell expands nothing in it. A quote inside the word
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command line with standard output and error kept apart.
CommandResult Shell(const std::string& command) {
  // mkstemp writes the real name over the XXXXXX, so this must be a writable array, and from then
  // on it holds the path of the file.
  char pattern[] = "/tmp/zovur-install-err-XXXXXX";
  int fd = mkstemp(pattern);
  // Only the name is needed here, because the shell opens the file again through the redirection.
  close(fd);
  CommandResult run;
  // The redirection is added as text behind the command, so in a list such as `cd x && y` it
  // belongs to y alone.
  FILE* pipe = popen((command + " 2>" + Quote(pattern)).c_str(), "r");
  if (!pipe) return run;
  // Reading by byte count keeps any NUL bytes in the output, and reading to the end before pclose
  // keeps the command from blocking on a full pipe.
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  // pclose waits for the shell to end, so the error file is read only after that.
  int status = pclose(pipe);
  // WEXITSTATUS has a meaning only after a normal exit, which is why WIFEXITED is asked first.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadFile(pattern);
  fs::remove(pattern);
  return run;
}

// The build tree is named by the environment when the test runs, the source tree by a macro when
// it is compiled.
fs::path BuildDir() { return std::getenv("ZOVUR_BUILD_DIR"); }
fs::path SourceDir() { return ZOVUR_SOURCE_TREE; }

// Owns a fresh directory under /tmp for as long as the object lives. A failed ASSERT returns from
// the test early, and the destructor still clears the directory then.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/zovur-install-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchDir() {
    // With an error_code remove_all reports a failed removal there instead of throwing, and an
    // exception leaving a destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every file below `root`, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& root) {
  // A set makes the comparison independent of the order in which the directories are walked.
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Directories themselves are not recorded, so an empty one does not show in the result.
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

// A man page's text with the font changes and escapes a reader never sees
// taken out, so that "\fB\-\-com1\fR" reads "--com1".
std::string ManPageWords(const std::string& roff) {
  // Only the four font changes \fB, \fI, \fR and \fP go, then each \- becomes a plain dash. Other
  // roff escapes stay in the text.
  std::string text = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// Collects the long options named in a help text. The character after the two dashes must be a
// lower-case letter or a digit, so a bare "--" does not count, and "--com1=PORT" gives "--com1".
// An option mentioned twice is kept once.
std::set<std::string> OptionsIn(const std::string& help) {
  std::set<std::string> options;
  std::regex option(R"(--[a-z0-9][a-z0-9-]*)");
  // A default-constructed sregex_iterator is the end mark of the search.
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
    options.insert(it->str());
  }
  return options;
}

// A build's @NAME@ that nothing filled in.
bool HasPlaceholder(const std::string& text) { return std::regex_search(text, std::regex("@[A-Z_]+@")); }

// Each name serves as the program's file name in the build tree, as the base name of its page in
// doc/ and as the first word of its --version output, so a new entry needs all three.
const char* const kPrograms[] = {"zovur", "zarn-sim"};

// Every TEST_P of this suite runs once for each name in kPrograms.
class EachProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(EachProgram, ItsManPageReadsWithoutWarnings) {
  fs::path page = BuildDir() / "doc" / (std::string(GetParam()) + ".1");
  ASSERT_TRUE(fs::exists(page)) << page;
  // The fixed width makes the line breaks independent of the terminal, and -l formats the given
  // file instead of looking a page up by name. The warnings asked for arrive on standard error,
  // which is why that has to be empty too.
  CommandResult run = Shell("MANWIDTH=80 man --warnings -E UTF-8 -l " + Quote(page.string()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("SYNOPSIS"), std::string::npos) << run.out;
  EXPECT_FALSE(HasPlaceholder(run.out)) << "a placeholder left in";
  // The text looked for starts with "zovur " for both programs, so the page of zarn-sim has to
  // carry it as well.
  EXPECT_NE(run.out.find(std::string("zovur ") + ZOVUR_VERSION), std::string::npos)
      << "the footer does not name the version";
}

// The page in the source tree reads as it is, before any build.
TEST_P(EachProgram, ItsSourcePageReadsWithoutAPlaceholder) {
  const fs::path page = SourceDir() / "doc" / (std::string(GetParam()) + ".1");
  CommandResult run = Shell("MANWIDTH=80 man --warnings -E UTF-8 -l " + Quote(page.string()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // On a failure the message is the last line of the page. The search starts two characters before
  // the end to pass over the final newline: in "a\nb\n" it starts at b and finds the newline
  // before it.
  EXPECT_FALSE(HasPlaceholder(run.out)) << run.out.substr(run.out.rfind('\n', run.out.size() - 2));
}

TEST_P(EachProgram, EveryOptionOfItsHelpIsInItsManPage) {
  CommandResult help = Shell(Quote((BuildDir() / GetParam()).string()) + " --help");
  ASSERT_EQ(help.status, 0) << help.err;
  std::set<std::string> options = OptionsIn(help.out);
  // With no options the loop below would check nothing and the test would pass, so an empty set
  // counts as a failure.
  ASSERT_FALSE(options.empty()) << help.out;
  // The page is cleaned first because roff writes an option as \-\-com1, which a search for --com1
  // would miss.
  std::string page = ManPageWords(ReadFile(SourceDir() / "doc" / (std::string(GetParam()) + ".1")));
  for (const std::string& option : options) {
    EXPECT_NE(page.find(option), std::string::npos)
        << option << " is in " << GetParam() << " --help but not in doc/" << GetParam() << ".1";
  }
}

TEST_P(EachProgram, PrintsTheProjectVersion) {
  CommandResult run = Shell(Quote((BuildDir() / GetParam()).string()) + " --version");
  EXPECT_EQ(run.status, 0);
  // The whole output is compared, so an extra line or a missing newline fails too.
  EXPECT_EQ(run.out, std::string(GetParam()) + " " + ZOVUR_VERSION + "\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, EachProgram, ::testing::ValuesIn(kPrograms),
                         [](const auto& param) {
                           // GoogleTest does not accept a dash in a parameter name, so "zarn-sim"
                           // becomes "zarnsim".
                           std::string name = param.param;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

TEST(Install, PutsTheProgramsPagesDocsAndCompletionAndNothingElse) {
  ScratchDir prefix;
  // `cmake --install` copies what is already built and does not build, so the build tree has to be
  // complete before this test runs.
  CommandResult run = Shell(Quote(ZOVUR_CMAKE) + " --install " + Quote(BuildDir().string()) + " --prefix " +
                  Quote(prefix.path().string()));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The sets must be equal, so a file too many fails the test just as a missing one does. A newly
  // installed file has to be added here.
  EXPECT_EQ(FilesBelow(prefix.path()),
            (std::set<std::string>{"bin/zovur", "bin/zarn-sim", "share/man/man1/zovur.1",
                                   "share/man/man1/zarn-sim.1", "share/doc/zovur/README.md",
                                   "share/doc/zovur/README.zarn-sim.md", "share/doc/zovur/LICENSE",
                                   "share/bash-completion/completions/zovur"}));
  // This runs the copy below the prefix, which shows that the program still starts after the
  // install step.
  CommandResult version = Shell(Quote((prefix.path() / "bin/zovur").string()) + " --version");
  EXPECT_EQ(version.out, std::string("zovur ") + ZOVUR_VERSION + "\n");
}

// Builds the package, reads its control fields, unpacks it and then checks the files and runs the
// programs from there. The package and the unpacked tree share one scratch directory, so nothing
// is installed on the machine.
TEST(DebianPackage, InstallsIntoAScratchRootAndItsProgramsRun) {
  ScratchDir scratch;
  const fs::path out = scratch.path() / "out";
  // cpack takes its configuration from the current directory, hence the cd, while -B sends the
  // package to the scratch directory.
  CommandResult pack = Shell("cd " + Quote(BuildDir().string()) + " && " + Quote(ZOVUR_CPACK) +
                   " -G DEB -B " + Quote(out.string()));
  ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
  std::string arch = Shell("dpkg --print-architecture").out;
  // Cuts the newline that dpkg prints: in "amd64\n" the last other character is at 4, so the text
  // is erased from 5 on. For empty output npos + 1 is 0 and the erase does nothing.
  arch.erase(arch.find_last_not_of('\n') + 1);
  // The upstream version and the package's revision.
  const std::string package_version = std::string(ZOVUR_VERSION) + "-1";
  // The full file name is spelled out, so a change in the name, the revision or the architecture
  // part fails at the ASSERT below.
  const fs::path deb = out / ("zovur_" + package_version + "_" + arch + ".deb");
  ASSERT_TRUE(fs::exists(deb)) << pack.out;

  // Asked for several fields, dpkg-deb prints each as "Name: value", so the checks below can
  // search for the names as well as the values.
  CommandResult fields = Shell("dpkg-deb -f " + Quote(deb.string()) + " Package Version Depends Description");
  ASSERT_EQ(fields.status, 0) << fields.err;
  EXPECT_NE(fields.out.find("Package: zovur"), std::string::npos) << fields.out;
  // The newline closes the value, so a revision such as -10 does not pass for -1.
  EXPECT_NE(fields.out.find("Version: " + package_version + "\n"), std::string::npos) << fields.out;
  // Computed from the binaries: the C library and the terminal library.
  EXPECT_NE(fields.out.find("libc6"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("libncursesw6"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("Quel"), std::string::npos) << fields.out;

  const fs::path root = scratch.path() / "root";
  // `dpkg -x` only extracts the files. It runs no maintainer scripts and records nothing in the
  // package database, so it needs no root rights.
  CommandResult unpack = Shell("dpkg -x " + Quote(deb.string()) + " " + Quote(root.string()));
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  std::set<std::string> files = FilesBelow(root);
  // The package holds the pages compressed, whereas the plain install above puts them down as .1
  // files.
  for (const char* page : {"usr/share/man/man1/zovur.1.gz", "usr/share/man/man1/zarn-sim.1.gz"}) {
    EXPECT_TRUE(files.count(page)) << page << " missing";
    // `gzip -t` unpacks the file without writing it and so proves that the data is whole.
    CommandResult gz = Shell("gzip -t " + Quote((root / page).string()));
    EXPECT_EQ(gz.status, 0) << page;
  }
  EXPECT_TRUE(files.count("usr/share/bash-completion/completions/zovur"));
  // Debian's places for the licence and the package's history.
  EXPECT_FALSE(files.count("usr/share/doc/zovur/LICENSE"));
  const std::string copyright = ReadFile(root / "usr/share/doc/zovur/copyright");
  // rfind with position 0 can match only at the very start, which makes this a "begins with" test.
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u)
      << copyright;
  // The text is matched across its line ends. The space before "Permission" marks a continuation
  // line of the License field.
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 Zovur developers\nLicense: Expat\n Permission is hereby"),
            std::string::npos)
      << copyright;
  CommandResult changelog =
      Shell("gzip -dc " + Quote((root / "usr/share/doc/zovur/changelog.Debian.gz").string()));
  EXPECT_EQ(changelog.status, 0) << changelog.err;
  // A Debian changelog has its newest entry first, so the start of the file is the place to look.
  EXPECT_EQ(changelog.out.rfind("zovur (" + package_version + ") ", 0), 0u) << "its newest entry is this version";

  // Debian's own checker finds no error in it.
  CommandResult lint = Shell("lintian --tag-display-limit 0 " + Quote(deb.string()));
  // Warnings are printed with "W: " and do not fail the search below, which looks for error tags.
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;

  // The programs run from the unpacked tree but use the libraries of the machine, so the package's
  // dependencies must be present there.
  CommandResult version = Shell(Quote((root / "usr/bin/zovur").string()) + " --version");
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, std::string("zovur ") + ZOVUR_VERSION + "\n");
  CommandResult sim_help = Shell(Quote((root / "usr/bin/zarn-sim").string()) + " --help");
  EXPECT_EQ(sim_help.status, 0) << sim_help.err;
  EXPECT_NE(sim_help.out.find("--pty"), std::string::npos) << sim_help.out;
}

// Completes the last word of `line` as bash would, in a fake tree for /dev.
std::set<std::string> Complete(const std::string& line, const fs::path& root) {
  // Bash sets the COMP_ variables itself only when a user presses Tab, so the script fills them
  // in, calls _zovur directly and prints COMPREPLY. For "zovur --com1 " read finds two words, the
  // trailing space adds an empty third, and the function gets '' as the current word and --com1 as
  // the previous one. The split is at blanks only, so "sim:" stays one word.
  std::string script =
      "source /usr/share/bash-completion/bash_completion\n"
      "source " + Quote((SourceDir() / "doc/zovur.bash-completion").string()) + "\n"
      "PATH=" + Quote(BuildDir().string()) + ":$PATH\n"
      "COMP_LINE=" + Quote(line) + "\n"
      "COMP_POINT=${#COMP_LINE}\n"
      "read -ra COMP_WORDS <<< \"$COMP_LINE\"\n"
      "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
      "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
      "_zovur zovur \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  const fs::path file = root / "complete.sh";
  // The temporary stream is closed at the end of this statement, so bash finds the complete
  // script.
  std::ofstream(file) << script;
  // ZOVUR_ROOT points the completion at the fake tree. The expected words still begin with /dev,
  // without that root.
  CommandResult run = Shell("ZOVUR_ROOT=" + Quote(root.string()) + " bash " + Quote(file.string()));
  std::set<std::string> words;
  std::istringstream lines(run.out);
  for (std::string word; std::getline(lines, word);) {
    // With nothing to offer, printf still prints one empty line. Skipping it turns "no
    // completions" into an empty set.
    if (!word.empty()) words.insert(word);
  }
  return words;
}

// The words are the complete offer for the line, compared without regard to order. A space at the
// end of the line matters, because it asks for a new word instead of finishing the last one.
struct CompletionCase {
  const char* name;
  const char* line;
  std::set<std::string> words;
};

class Completion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(Completion, OffersTheWordsAUserExpects) {
  ScratchDir root;
  // An ofstream does not create directories, so the deepest one is made before the files.
  fs::create_directories(root.path() / "dev/serial/by-id");
  for (const char* node : {"dev/ttyUSB0", "dev/ttyUSB1", "dev/ttyACM0", "dev/ttyS0",
                           "dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0"}) {
    // Opening and closing the stream leaves an empty regular file that stands for the device node.
    std::ofstream(root.path() / node);
  }
  EXPECT_EQ(Complete(GetParam().line, root.path()), GetParam().words) << GetParam().line;
}

// These sets follow the options of the program and its subcommands, so a new option belongs in
// each list that should offer it. The lists differ on purpose: load has --no-type where osupdate
// has --type, and run alone has --share.
INSTANTIATE_TEST_SUITE_P(
    Words, Completion,
    ::testing::Values(
        CompletionCase{"UsbAdapters", "zovur --com1 /dev/ttyU", {"/dev/ttyUSB0", "/dev/ttyUSB1"}},
        CompletionCase{"ByIdNames", "zovur --com2 /dev/serial/",
                       {"/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0"}},
        CompletionCase{"LineKinds", "zovur --com1 ", {"/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0",
                                                      "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0",
                                                      "/dev/ttyS0", "sim", "sim:", "sim-instant",
                                                      "sim-instant:", "quel", "quel-instant",
                                                      "none", "tcp:", "rfc2217:", "usb:"}},
        CompletionCase{"Simulators", "zovur --com2 s",
                       {"sim", "sim:", "sim-instant", "sim-instant:"}},
        CompletionCase{"DeviceServers", "zovur --com1 rf", {"rfc2217:"}},
        CompletionCase{"Options", "zovur --co", {"--com1", "--com2", "--config"}},
        CompletionCase{"OnlyTheTerminalsOptions", "zovur --",
                       {"--alert", "--char-delay", "--com1", "--com2", "--config", "--help", "--highlight",
                        "--line-delay", "--list", "--log-com1", "--log-com2", "--log-time", "--mono", "--prefix",
                        "--pulse-ms", "--rs485-com1", "--rs485-com2", "--script", "--scrollback", "--share-com1",
                        "--share-com2", "--timeout", "--times", "--version", "--wait-echo"}},
        CompletionCase{"ShareAddresses", "zovur --share-com1 ", {"unix:", "tcp:"}},
        CompletionCase{"LoadOptions", "zovur load --",
                       {"--alert", "--baud", "--char-delay", "--check", "--frame", "--help", "--json", "--line", "--line-delay",
                        "--no-type", "--rs485", "--run", "--timeout", "--wait-echo"}},
        CompletionCase{"OsupdateOptions", "zovur osupdate --",
                       {"--alert", "--baud", "--char-delay", "--check", "--frame", "--help", "--json", "--line", "--line-delay",
                        "--rs485", "--timeout", "--type", "--wait-echo"}},
        CompletionCase{"RunOptions", "zovur run --",
                       {"--alert", "--baud", "--char-delay", "--check", "--frame", "--help", "--json", "--line", "--line-delay",
                        "--rs485", "--share", "--timeout"}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
