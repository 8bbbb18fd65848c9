// Telnet bytes for the RFC 2217 tests: S({255, 251, 44}) is IAC WILL
// COM-PORT-OPTION; Cmd({1, 0, 0, 37, 128}) wraps a Com Port Control command
// in IAC SB 44 ... IAC SE.
#pragma once

#include <initializer_list>
#include <string>

inline std::string S(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

inline std::string Cmd(std::initializer_list<int> body) {
  std::string s = S({255, 250, 44});
  for (int v : body) s += static_cast<char>(v);
  return s + S({255, 240});
}
