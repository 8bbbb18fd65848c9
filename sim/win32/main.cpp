// zarn-sim.exe: the simulated Zarn controller or Quel module on a loopback
// TCP port, for zovur.exe (tcp:127.0.0.1:PORT) and any other terminal
// program. The Windows twin of sim/main.cpp; Windows has no ptys, so it
// serves TCP only. One client at a time; Ctrl+C, Ctrl+Break or closing the
// console stops it cleanly.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/wait_set.h"
#include "sim/serve_helpers.h"
#include "sim/sim_args.h"
#include "sim/sim_line.h"

namespace {

HANDLE g_stop = nullptr;

BOOL WINAPI OnControl(DWORD) {
  SetEvent(g_stop);
  return TRUE;
}

bool Stopped() { return WaitForSingleObject(g_stop, 0) == WAIT_OBJECT_0; }

std::string SocketErrorText() { return "Winsock error " + std::to_string(WSAGetLastError()); }

SOCKET ListenTcp(int port, int* bound_port, std::string* error) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from outside
  int length = sizeof address;
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, 1) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + SocketErrorText();
    if (s != INVALID_SOCKET) closesocket(s);
    return INVALID_SOCKET;
  }
  *bound_port = ntohs(address.sin_port);
  return s;
}

// Moves bytes between one client and the line until the client goes or the
// simulator is stopped; waits on the socket's events, the line's handles and
// deadline, and the stop event.
void Serve(SOCKET client, SerialLine& line) {
  WSAEVENT event = WSACreateEvent();
  WSAEventSelect(client, event, FD_READ | FD_WRITE | FD_CLOSE);
  std::vector<uint8_t> to_line, to_client;
  while (!Stopped()) {
    WSAResetEvent(event);
    if (!to_line.empty()) {
      const size_t taken = line.Transmit(to_line.data(), to_line.size());
      to_line.erase(to_line.begin(), to_line.begin() + static_cast<long>(taken));
    }
    uint8_t buffer[512];
    if (to_client.size() < 4096) {
      for (size_t n; (n = line.Receive(buffer, sizeof buffer)) > 0;) {
        to_client.insert(to_client.end(), buffer, buffer + n);
      }
    }
    bool blocked = false;
    if (!to_client.empty()) {
      const int n = send(client, reinterpret_cast<const char*>(to_client.data()),
                         static_cast<int>(to_client.size()), 0);
      if (n > 0) {
        to_client.erase(to_client.begin(), to_client.begin() + n);
      } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
        blocked = true;
      } else {
        break;
      }
    }
    if (to_line.empty()) {
      const int n = recv(client, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
      if (n == 0) break;
      if (n > 0) {
        to_line.insert(to_line.end(), buffer, buffer + n);
        continue;
      }
      if (WSAGetLastError() != WSAEWOULDBLOCK) break;
    }
    WaitSet waits;
    line.AddWaits(waits);
    std::vector<HANDLE> handles{event, g_stop};
    for (void* h : waits.handles) handles.push_back(static_cast<HANDLE>(h));
    const int64_t left = WaitLeftMs(waits.deadline_ms, SimNowMs());
    DWORD timeout = left < 0 ? INFINITE : static_cast<DWORD>(left);
    if (!to_line.empty() && !blocked) timeout = std::min<DWORD>(timeout, 10);
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);
  }
  WSACloseEvent(event);
}

int ServeTcp(const SimConfig& config, SerialLine& line) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    std::fprintf(stderr, "zarn-sim: Winsock cannot start\n");
    return 1;
  }
  std::string error;
  int port = 0;
  const SOCKET listener = ListenTcp(*config.tcp_port, &port, &error);
  if (listener == INVALID_SOCKET) {
    std::fprintf(stderr, "zarn-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("tcp: 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  line.ApplyFraming(FramingAt(config.baud));
  WSAEVENT incoming = WSACreateEvent();
  WSAEventSelect(listener, incoming, FD_ACCEPT);
  while (!Stopped()) {
    HANDLE handles[] = {incoming, g_stop};
    WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    WSAResetEvent(incoming);
    const SOCKET client = accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    // Further clients wait in the listen backlog until this one leaves.
    line.SetModemLines(true, true);
    Serve(client, line);
    line.SetModemLines(false, false);
    closesocket(client);
  }
  WSACloseEvent(incoming);
  closesocket(listener);
  WSACleanup();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SimConfig config;
  if (const std::optional<int> status = AnswerSimArgs(argc, argv, &config)) return *status;
  if (config.pty) {
    std::fprintf(stderr, "zarn-sim: Windows has no ptys: serve on a TCP port (--tcp PORT) and "
                         "give zovur.exe --com1 tcp:127.0.0.1:PORT\n");
    return 2;
  }
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
  const std::unique_ptr<SerialLine> line = MakeSimLine(config.device, config.options, SimNowMs);
  return ServeTcp(config, *line);
}
