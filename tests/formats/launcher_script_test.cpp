/*
 * Checks two readers of launcher text against literal samples: parse_shebang gets the head of a
 * script, and parse_cmd_shim a whole batch file. Both tests are tables run through a single loop
 * that prints the input on failure, so a new launcher form needs no more than a new row. The
 * readers are given plain strings, so the rows share no state.
 */
#include "formats/launcher_script.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(LauncherScriptTest, ShebangLines) {
  struct Case {
    std::string head;
    std::optional<std::string> interpreter;  // nullopt: no "#!" line
    // An empty string means that env was called without naming a program, as with -i alone;
    // nullopt means that the interpreter is not env. Options and NAME=value words are stepped
    // over, so "NODE_OPTIONS=--x node" gives node.
    std::optional<std::string> env_program;
  } cases[] = {
      {"#!/bin/sh\necho hi\n", "/bin/sh", std::nullopt},
      {"#! /usr/bin/python3 -u\r\n", "/usr/bin/python3", std::nullopt},
      {"#!/usr/bin/env node\n", "/usr/bin/env", "node"},
      {"#!/usr/bin/env -S node --no-warnings\n", "/usr/bin/env", "node"},
      {"#!/usr/bin/env NODE_OPTIONS=--x node\n", "/usr/bin/env", "node"},
      {"#!/usr/bin/env\n", "/usr/bin/env", ""},
      {"#!/usr/bin/env -i\n", "/usr/bin/env", ""},
      {"#!node", "node", std::nullopt},
      {"\x7f" "ELF\x02\x01", std::nullopt, std::nullopt},
      {" #!/bin/sh\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto shebang = parse_shebang(c.head);
    ASSERT_EQ(shebang.has_value(), c.interpreter.has_value()) << c.head;
    if (!shebang) continue;
    EXPECT_EQ(shebang->interpreter, *c.interpreter) << c.head;
    EXPECT_EQ(shebang->env_program, c.env_program) << c.head;
  }
}

TEST(LauncherScriptTest, CmdShimTargets) {
  // npm's cmd-shim, as it writes a global package's launcher.
  const std::string npm =
      "@ECHO off\r\nGOTO start\r\n:find_dp0\r\nSET dp0=%~dp0\r\nEXIT /b\r\n:start\r\nSETLOCAL\r\nCALL :find_dp0\r\n\r\n"
      "IF EXIST \"%dp0%\\node.exe\" (\r\n  SET \"_prog=%dp0%\\node.exe\"\r\n) ELSE (\r\n  SET \"_prog=node\"\r\n"
      "  SET PATHEXT=%PATHEXT:;.JS;=;%\r\n)\r\n\r\nendLocal & goto #_undefined_# 2>NUL || title %COMSPEC% & "
      "\"%_prog%\"  \"%dp0%\\node_modules\\@openai\\codex\\bin\\codex.js\" %*\r\n";
  // VS Code's launcher runs its own Electron with its CLI script.
  const std::string vscode =
      "@echo off\r\nsetlocal\r\nset VSCODE_DEV=\r\nset ELECTRON_RUN_AS_NODE=1\r\n"
      "\"%~dp0..\\Code.exe\" \"%~dp0..\\resources\\app\\out\\cli.js\" %*\r\nIF %ERRORLEVEL% NEQ 0 EXIT /b %ERRORLEVEL%\r\nendlocal\r\n";
  struct Case {
    std::string text;
    // Paths are relative to the shim's own folder, without the %~dp0 or %dp0% prefix and its
    // separator. The npm text names node.exe twice but lists it once, and "set dp0=%~dp0" names no
    // file.
    std::vector<std::string> files;
    // True when node is called by its bare name, directly or through _prog. The npm shim has a
    // branch for either case, so it lists node.exe and still sets this.
    bool node_from_path;
  } cases[] = {
      {npm, {"node.exe", "node_modules\\@openai\\codex\\bin\\codex.js"}, true},
      {vscode, {"..\\Code.exe", "..\\resources\\app\\out\\cli.js"}, false},
      {"@node \"%~dp0\\cli.js\" %*\r\n", {"cli.js"}, true},
      {"@\"%~dp0%\\node.exe\" \"%~DP0%\\lib\\cli.js\" %*\r\n", {"node.exe", "lib\\cli.js"}, false},
      {"@echo off\r\nexit /b 0\r\n", {}, false},
      {"@echo off\r\nset dp0=%~dp0\r\n", {}, false},
  };
  for (const auto& c : cases) {
    auto shim = parse_cmd_shim(c.text);
    EXPECT_EQ(shim.files, c.files) << c.text;
    EXPECT_EQ(shim.runs_node_from_path, c.node_from_path) << c.text;
  }
}

}  // namespace
}  // namespace korvel
