// Basic types shared by every subsystem of the shell.
#pragma once
#include <cstdint>

#include "platform/oserrors.h"

namespace qora {

// Handler results; anything else is command-specific (or a child's exit code).
constexpr int RESULT_OK = 0;
constexpr int RESULT_USAGE = 1;
constexpr int RESULT_ERROR = 2;
constexpr int RESULT_BREAK = 3;
constexpr int RESULT_STOP_LINE = 4095;
constexpr int RESULT_ABORT_LINE = 31420;

// Every internal command is a function of (argc, argv); argv[argc] is null.
// Without CF_SPLIT_ARGS each argv entry points into the command text and runs
// to its end.
using CommandHandler = int (*)(int argc, char** argv);

// Command flags.
constexpr uint32_t CF_EXPAND_VARS = 0x001;
constexpr uint32_t CF_REDIRECT = 0x002;
constexpr uint32_t CF_STRIP_BACKQUOTES = 0x004;
constexpr uint32_t CF_SPLIT_ARGS = 0x008;
constexpr uint32_t CF_COMMAND_ARG = 0x010;
constexpr uint32_t CF_CLOSE_BATCH = 0x020;
constexpr uint32_t CF_BATCH_ONLY = 0x040;
constexpr uint32_t CF_DISABLED = 0x080;
constexpr uint32_t CF_SET_ERRORLEVEL = 0x200;

// Keys: -1 end of input, 0-255 characters, 0x100 + scan code extended keys,
// 0x8000 a key passed through unmapped.
using KeyCode = int32_t;

// Fixed limits of the command line.
constexpr int MAX_INPUT_LINE = 511;
constexpr int LINE_BUFFER_SIZE = 2048;
constexpr int MAX_ARGS = 255;

// The shell's own message numbers (16384 + n).
constexpr uint32_t ERR_OWN = 16384;
enum OwnMessage : uint32_t {
  MSG_SYNTAX_ERROR = ERR_OWN + 0,
  MSG_UNKNOWN_COMMAND,
  MSG_LINE_TOO_LONG,
  MSG_NO_CLOSING_QUOTE,
  MSG_CANT_OPEN,
  MSG_CANT_CREATE,
  MSG_CANT_DELETE,
  MSG_ERROR_READING,
  MSG_ERROR_WRITING,
  MSG_COPY_TO_ITSELF,
  MSG_DISK_FULL,
  MSG_CONTENTS_LOST,
  MSG_NOT_ALIAS,
  MSG_NO_ALIASES,
  MSG_ALIAS_LOOP,
  MSG_VARIABLE_LOOP,
  MSG_INVALID_DATE,
  MSG_INVALID_TIME,
  MSG_DIR_STACK_EMPTY,
  MSG_CANT_GET_DIR,
  MSG_LABEL_NOT_FOUND,
  MSG_OUT_OF_ENV,
  MSG_NOT_IN_ENV,
  MSG_STACK_OVERFLOW,
  MSG_BATCH_MISSING,
  MSG_BATCH_NESTING,
  MSG_MISSING_ENDTEXT,
  MSG_MISSING_GOSUB,
  MSG_ENV_SAVED,
  MSG_MISSING_SETLOCAL,
  MSG_UNBALANCED_PARENS,
  MSG_NO_EXPRESSION,
  MSG_OVERFLOW,
  MSG_INVALID_DIRECTIVE,
  MSG_OWN_END
};

}  // namespace qora
