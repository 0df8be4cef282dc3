// The shell as a Linux program: "#!" lines, host-path names, data files.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/names.h"

#include "platform/hostfiles.h"
#include "tests/unit/temp_dir.h"

namespace qora::platform {
namespace {

// A leading "#!" is required, blanks after it are allowed, and the directory is dropped from the
// name. When the interpreter is env, the name comes from its arguments: in "-i -u HOME LANG=C
// qora" the options, the operand of -u and the assignment are passed over. No interpreter gives an
// empty name.
TEST(HostFiles, InterpreterOfScriptLine) {
  const struct {
    const char* line;
    const char* name;
  } cases[] = {
      {"#!/usr/bin/qora\n@echo off", "qora"},
      {"#! /usr/local/bin/qora /c\r\n", "qora"},
      {"#!/usr/bin/env qora", "qora"},
      {"#!/usr/bin/env -S qora /c", "qora"},
      {"#!/usr/bin/env -i -u HOME LANG=C qora", "qora"},
      {"#!/bin/sh -e", "sh"},
      {"#!/usr/bin/env", ""},
      {"#!", ""},
      {"@echo off", ""},
      {"# !/usr/bin/qora", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptInterpreterName(c.line), c.name) << c.line;
}

TEST(HostFiles, HostPathForms) {
  for (const char* yes : {"/bin/x", "./x", "../x", "/"}) EXPECT_TRUE(IsHostPathForm(yes)) << yes;
  // A dot form needs its slash, so "." and ".." alone do not count.
  for (const char* no : {"x", ".x", "..x", ".", "..", "c:/x", "\\x", ""}) EXPECT_FALSE(IsHostPathForm(no)) << no;
}

TEST(HostFiles, HostFilesAndTheirShellNames) {
  testing::TempDir t;
  std::string want = t.Write("s.btm", "echo\n");
  std::string host = t.Host().string();
  // "sub" does not exist yet, so the lookup fails although dropping "sub/.." as text would lead to
  // s.btm.
  EXPECT_FALSE(IsHostFile(host + "/sub/../s.btm"));  // as Linux looks it up
  std::filesystem::create_directory(t.Host() / "sub");
  EXPECT_TRUE(IsHostFile(host + "/sub/../s.btm"));
  EXPECT_EQ(HostPathShellName(host + "/sub/./../s.btm"), want);
  EXPECT_FALSE(IsHostFile(host));  // a directory
  EXPECT_FALSE(IsHostFile(host + "/none.btm"));
}

TEST(HostFiles, ShellNamesDropDotPartsLexically) {
  const struct {
    const char* host;
    const char* same;  // the plain host path it must name
  } cases[] = {
      {"/usr/./bin//true", "/usr/bin/true"},
      {"/usr/lib/../bin/true", "/usr/bin/true"},
      {"/../../usr/bin/true", "/usr/bin/true"},
      {"/usr/bin/..", "/usr/"},
      {"/", "/"},
  };
  // No directory has to exist for "..": at the root it stays there, and at the end it leaves a
  // trailing slash, as in "/usr/".
  for (const auto& c : cases) EXPECT_EQ(HostPathShellName(c.host), ShellPath(c.same)) << c.host;
  testing::TempDir t;
  std::string want = t.Write("s.btm", "echo\n");
  char old[4096];
  ASSERT_TRUE(::getcwd(old, sizeof old));
  ASSERT_EQ(::chdir(t.Host().c_str()), 0);
  // Must run between the two chdir calls, since a relative name starts from the current directory;
  // "x" is never created.
  std::string relative = HostPathShellName("./x/../s.btm");
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_EQ(relative, want);
}

TEST(HostFiles, SmallFilesReadAndWrittenWhole) {
  testing::TempDir t;
  std::string name = (t.Host() / "f").string();
  std::string big(100000, 'x');
  ASSERT_TRUE(WriteHostFile(name.c_str(), big));
  ASSERT_TRUE(WriteHostFile(name.c_str(), "short\n"));  // truncated first
  std::string text;
  ASSERT_TRUE(ReadHostFile(name.c_str(), text));
  EXPECT_EQ(text, "short\n");
  ASSERT_TRUE(WriteHostFile(name.c_str(), big));
  // The text still holds "short\n" here, so the read must replace it, not append.
  ASSERT_TRUE(ReadHostFile(name.c_str(), text));
  EXPECT_EQ(text, big);
  // A regular file cannot have entries below it, so this open fails.
  EXPECT_FALSE(ReadHostFile((name + "/none").c_str(), text));
}

}  // namespace
}  // namespace qora::platform
