// The shell as a Linux program: "#!" lines, host-path names, data files.
#include <gtest/gtest.h>

#include "platform/hostfiles.h"
#include "tests/unit/temp_dir.h"

namespace qora::platform {
namespace {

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
  for (const char* no : {"x", ".x", "..x", ".", "..", "c:/x", "\\x", ""}) EXPECT_FALSE(IsHostPathForm(no)) << no;
}

TEST(HostFiles, HostFileShellNameNeedsAnExistingFile) {
  testing::TempDir t;
  std::string want = t.Write("s.btm", "echo\n");
  std::string host = t.Host().string();
  std::string name;
  EXPECT_FALSE(HostFileShellName(host + "/sub/../s.btm", name));  // as Linux looks it up
  std::filesystem::create_directory(t.Host() / "sub");
  EXPECT_TRUE(HostFileShellName(host + "/sub/../s.btm", name));
  EXPECT_EQ(name, want);
  EXPECT_FALSE(HostFileShellName(host, name));  // a directory
  EXPECT_FALSE(HostFileShellName(host + "/none.btm", name));
}

}  // namespace
}  // namespace qora::platform
