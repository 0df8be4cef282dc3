#include "lists/expand.h"

#include <gtest/gtest.h>

#include <string>

#include "core/seams.h"

namespace qora {
namespace {

std::string Expanded(std::string text, int* result = nullptr) {
  int r = ExpandVariables(text);
  if (result) *result = r;
  return text;
}

TEST(ExpandVariables, ForVariableHidesTheEnvironmentVariable) {
  SetEnvironmentValue("A", "env");
  EXPECT_EQ(Expanded("echo %a %A%"), "echo env env");
  SetEnvironmentValue("\x01" "a", "loop");
  EXPECT_EQ(Expanded("echo %a %A%"), "echo loop loop");
  EXPECT_EQ(Expanded("echo %ab"), "echo loopb");
  RemoveEnvironmentValue("\x01" "a");
  RemoveEnvironmentValue("A");
}

TEST(ExpandVariables, OnlyTheCurrentCommandIsExpanded) {
  SetEnvironmentValue("V", "1");
  EXPECT_EQ(Expanded("echo %v & echo %v | x %v"), "echo 1 & echo %v | x %v");
  EXPECT_EQ(Expanded("echo \"%v & %v\" & %v"), "echo \"1 & 1\" & %v");
  EXPECT_EQ(Expanded("echo `%v` %v"), "echo `%v` 1");
  // A group is one command whose inner commands wait for their turn.
  EXPECT_EQ(Expanded("(echo %v) > %v.txt & %v"), "(echo %v) > 1.txt & %v");
  RemoveEnvironmentValue("V");
}

TEST(ExpandVariables, NamesAndLimits) {
  SetEnvironmentValue("LONG_NAME$1", "n");
  EXPECT_EQ(Expanded("%long_name$1%x"), "nx");
  EXPECT_EQ(Expanded("%long_name$1.x"), "n.x");
  // Names stop after 80 characters.
  std::string name(81, 'Q');
  EXPECT_EQ(Expanded("%" + name), "Q");
  RemoveEnvironmentValue("LONG_NAME$1");

  SetEnvironmentValue("BIG", std::string(510, 'b'));
  int r = 0;
  EXPECT_EQ(Expanded("%big", &r), std::string(510, 'b'));
  EXPECT_EQ(r, 0);
  SetEnvironmentValue("BIG", std::string(511, 'b'));
  Expanded("%big", &r);
  EXPECT_EQ(r, 2);
  // Four inserts of 510 reach 2047 with the rest of the line.
  SetEnvironmentValue("BIG", std::string(510, 'b'));
  EXPECT_EQ(Expanded("%big%%big%%big%%big%", &r).size(), 2040u);
  EXPECT_EQ(r, 0);
  Expanded("%big%%big%%big%%big%1234567", &r);
  EXPECT_EQ(r, 2);
  RemoveEnvironmentValue("BIG");
}

TEST(ExpandVariables, NineRepeatsAtOnePlaceAreALoop) {
  // Each of these empty names leaves the next '%' at the same place.
  int r = 0;
  EXPECT_EQ(Expanded("[%e1%%e2%%e3%%e4%%e5%%e6%%e7%%e8%%e9%]", &r), "[]");
  EXPECT_EQ(r, 0);
  Expanded("[%e1%%e2%%e3%%e4%%e5%%e6%%e7%%e8%%e9%%e10%]", &r);
  EXPECT_EQ(r, 2);
}

}  // namespace
}  // namespace qora
