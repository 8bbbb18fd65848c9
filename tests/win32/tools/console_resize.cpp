// console_resize.exe NAME COLS ROWS: attaches to the console of the process
// named NAME and makes its active screen buffer and window COLS x ROWS, as a
// user growing the console window would. Wine's console on a terminal does
// not follow the terminal's size, so the end-to-end test grows it this way.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: console_resize NAME COLS ROWS\n");
    return 2;
  }
  wchar_t name[MAX_PATH];
  std::mbstowcs(name, argv[1], MAX_PATH);
  DWORD pid = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, name) == 0) pid = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  if (pid == 0) {
    std::fprintf(stderr, "console_resize: no process %s\n", argv[1]);
    return 1;
  }
  FreeConsole();
  if (!AttachConsole(pid)) {
    std::fprintf(stderr, "console_resize: cannot attach to the console of %s\n", argv[1]);
    return 1;
  }
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  const SHORT cols = static_cast<SHORT>(std::atoi(argv[2]));
  const SHORT rows = static_cast<SHORT>(std::atoi(argv[3]));
  // The buffer first when growing, the window first when shrinking.
  BOOL sized = SetConsoleScreenBufferSize(out, {cols, rows});
  SMALL_RECT window{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
  BOOL windowed = SetConsoleWindowInfo(out, TRUE, &window);
  if (!sized) sized = SetConsoleScreenBufferSize(out, {cols, rows});
  return sized && windowed ? 0 : 1;
}
