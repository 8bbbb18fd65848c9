// Names of parameterised test cases: the case's own words as a gtest name,
// never the raw bytes of its parameter. Letters and digits stay; blanks and
// separators become '_' each; other punctuation is spelled out ("Ctrl-A [" reads
// Ctrl_A_LBracket), control bytes as their hex code (x1B), so cases that
// differ in one symbol keep different names.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

std::string CaseName(std::string_view text);

// The name generator for a case struct whose `name` says what it is.
struct ByName {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    return CaseName(info.param.name);
  }
};
