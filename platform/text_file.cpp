// Text files. A new version is written to a unique temporary file beside the
// old one and renamed over it only once it is complete and synced. The
// writer holds a lock on its temporary, so a later save can tell one that a
// killed save left behind from one being written now.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<sys/file.h>)
#include <sys/file.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/service.h"

struct TextFile {
  FILE* stream = nullptr;
  bool writing = false;
  std::string name;       // the file it becomes (writing)
  std::string temp_name;  // where it is written until committed
  int write_errno = 0;    // first write error
};

namespace {

bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Skips blanks and line ends; false at the end of the file.
bool SkipBlanks(FILE* stream) {
  int c;
  while ((c = std::getc(stream)) != EOF) {
    if (!IsBlank(c)) {
      std::ungetc(c, stream);
      return true;
    }
  }
  return false;
}

// Reads up to the next blank into buffer (at most size - 1 characters and a
// NUL); the rest of a longer word is consumed and reported by *cut. Returns
// the characters stored.
size_t TakeWord(FILE* stream, char* buffer, size_t size, bool* cut) {
  size_t n = 0;
  bool over = false;
  int c;
  while ((c = std::getc(stream)) != EOF && !IsBlank(c)) {
    if (n + 1 < size) {
      buffer[n++] = static_cast<char>(c);
    } else {
      over = true;
    }
  }
  if (c != EOF) std::ungetc(c, stream);
  if (size > 0) buffer[n] = '\0';
  if (cut) *cut = over;
  return n;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// The mode a new file gets: the old file's, or what the umask allows.
mode_t ModeFor(const std::string& name) {
  struct stat st {};
  if (stat(name.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Temporaries are the file's name, this suffix and the six letters or
// digits that mkstemp chose.
constexpr const char* kTempSuffix = ".new-";
constexpr size_t kTempUnique = 6;
// A save writes its temporary within moments; one untouched for this long,
// whose lock nobody holds, belongs to a save that never finished.
constexpr std::time_t kStaleSeconds = 60;

bool IsTemporaryOf(const std::string& entry, const std::string& base) {
  const std::string prefix = base + kTempSuffix;
  if (entry.size() != prefix.size() + kTempUnique || entry.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  for (size_t i = prefix.size(); i < entry.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  }
  return true;
}

// Whether the regular file at `path` is a temporary left behind: old, and
// no writer holds its lock (the lock goes with a killed process).
bool IsLeftBehind(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool old = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                   std::time(nullptr) - st.st_mtime >= kStaleSeconds;
  const bool unlocked = old && flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return unlocked;
}

// Removes the temporaries of `name` that saves killed mid-write left beside
// it; nothing that does not carry the exact name of one is touched.
void RemoveLeftBehindTemporaries(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path file(name);
  const std::string base = file.filename().string();
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsTemporaryOf(it->path().filename().string(), base)) continue;
    std::error_code kind;
    if (!fs::is_regular_file(it->symlink_status(kind)) || kind) continue;
    if (IsLeftBehind(it->path())) fs::remove(it->path(), kind);
  }
}

void SyncDirectoryOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

TextFile* TextOpen(const char* name) {
  EnterService();
  if (!name || !*name) return nullptr;
  const int fd = OpenRegularFile(name);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "rb");
  if (!stream) {
    close(fd);
    return nullptr;
  }
  auto* file = new TextFile;
  file->stream = stream;
  return file;
}

TextFile* TextCreate(const char* name) {
  EnterService();
  if (!name || !*name) return nullptr;
  RemoveLeftBehindTemporaries(name);
  std::string temp = std::string(name) + kTempSuffix + std::string(kTempUnique, 'X');
  const int fd = mkstemp(temp.data());
  if (fd < 0) return nullptr;
  flock(fd, LOCK_EX | LOCK_NB);  // held while it is written; it is fresh until renamed
  fchmod(fd, ModeFor(name));
  FILE* stream = fdopen(fd, "wb");
  if (!stream) {
    close(fd);
    unlink(temp.c_str());
    return nullptr;
  }
  auto* file = new TextFile;
  file->stream = stream;
  file->writing = true;
  file->name = name;
  file->temp_name = temp;
  return file;
}

bool TextReadInt(TextFile* file, long* value) {
  EnterService();
  if (!file || file->writing || !SkipBlanks(file->stream)) return false;
  char word[32];
  bool cut = false;
  TakeWord(file->stream, word, sizeof word, &cut);
  if (cut) return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(word, &end, 10);
  if (end == word || *end != '\0' || errno == ERANGE) return false;
  if (value) *value = parsed;
  return true;
}

bool TextReadLine(TextFile* file, char* buffer, size_t size, bool* cut, size_t* length) {
  EnterService();
  if (cut) *cut = false;
  if (length) *length = 0;
  if (size > 0) buffer[0] = '\0';
  if (!file || file->writing) return false;
  int c = std::getc(file->stream);
  if (c == EOF) return false;
  size_t n = 0;
  bool over = false;
  for (; c != EOF && c != '\n'; c = std::getc(file->stream)) {
    if (c == '\r') {
      // CR LF (or a CR at the very end) is the line end.
      const int next = std::getc(file->stream);
      if (next == '\n' || next == EOF) break;
      std::ungetc(next, file->stream);
    }
    if (n + 1 < size) {
      buffer[n++] = static_cast<char>(c);
    } else {
      over = true;
    }
  }
  if (size > 0) buffer[n] = '\0';
  if (cut) *cut = over;
  if (length) *length = n;
  return true;
}

bool TextReadWord(TextFile* file, char* buffer, size_t size, bool* cut, size_t* length) {
  EnterService();
  if (cut) *cut = false;
  if (length) *length = 0;
  if (size > 0) buffer[0] = '\0';
  if (!file || file->writing || !SkipBlanks(file->stream)) return false;
  const size_t n = TakeWord(file->stream, buffer, size, cut);
  if (length) *length = n;
  return true;
}

int TextPrintf(TextFile* file, const char* format, ...) {
  EnterService();
  if (!file || !file->writing) return -1;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return -1;
  }
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(static_cast<size_t>(length));
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  if (std::fwrite(out.data(), 1, out.size(), file->stream) != out.size() && !file->write_errno) {
    file->write_errno = errno ? errno : EIO;
  }
  return length;
}

void TextClose(TextFile* file) {
  if (!file) return;
  if (file->writing) {
    TextAbandon(file);
    return;
  }
  std::fclose(file->stream);
  delete file;
}

bool TextCommit(TextFile* file, std::string* error) {
  EnterService();
  if (!file || !file->writing) {
    if (error) *error = "not a file being written";
    if (file) TextClose(file);
    return false;
  }
  int problem = file->write_errno;
  const char* step = "write";
  if (!problem && std::fflush(file->stream) != 0) {
    problem = errno;
    step = "write";
  }
  if (!problem && fsync(fileno(file->stream)) != 0) {
    problem = errno;
    step = "sync";
  }
  if (std::fclose(file->stream) != 0 && !problem) {
    problem = errno;
    step = "close";
  }
  if (!problem && std::rename(file->temp_name.c_str(), file->name.c_str()) != 0) {
    problem = errno;
    step = "rename into place";
  }
  if (problem) {
    unlink(file->temp_name.c_str());
    if (error) {
      *error = "cannot " + std::string(step) + " " + file->name + ": " + ErrnoText(problem) +
               "; the old file is unchanged";
    }
    delete file;
    return false;
  }
  SyncDirectoryOf(file->name);
  delete file;
  return true;
}

void TextAbandon(TextFile* file) {
  if (!file) return;
  std::fclose(file->stream);
  if (file->writing) unlink(file->temp_name.c_str());
  delete file;
}
