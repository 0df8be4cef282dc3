// The internal command table: one row per command, sorted by name.
#include "core/commands.h"

#include "core/handlers.h"

namespace qora {

// A handler whose file is not part of this program is null: its command then
// does nothing (CallHandler returns 0).
#define QORA_WEAK_HANDLER(name) int name(int argc, char** argv) __attribute__((weak));
// Declares each handler again as weak, which lets the program link when one is not defined: its
// address is then null, and that null goes into the table below. The declarations must come before
// the table, which takes the addresses.
QORA_HANDLERS(QORA_WEAK_HANDLER)
#undef QORA_WEAK_HANDLER

namespace {
// Short names for the flags, private to this source, so that a table row fits on one line.
constexpr uint32_t E = CF_EXPAND_VARS, R = CF_REDIRECT, Q = CF_STRIP_BACKQUOTES, S = CF_SPLIT_ARGS,
                   C = CF_COMMAND_ARG, B = CF_CLOSE_BATCH, O = CF_BATCH_ONLY, L = CF_SET_ERRORLEVEL;
}

// Keep the rows in name order, with "?" before the letters. COMMAND_COUNT must match the number of
// rows: one too many does not compile, and one too few leaves a last entry with a null name, which
// loops over the table such as CmdQuery would still visit. LookupCommand returns a row's index and
// HelpMessageNumber takes one, so a new row shifts the numbers of those after it. Flags belong to
// the name, not the handler: CANCEL and QUIT share CmdCancel, but only CANCEL has O, and INPUT has
// B where INKEY has not.
CommandEntry Commands[COMMAND_COUNT] = {
    {"?", CmdQuery, E | R | Q},
    {"ALIAS", CmdAlias, E | R | Q | B},
    {"ATTRIB", CmdAttrib, E | R | Q | L},
    {"BEEP", CmdBeep, E | R | Q | S},
    {"CALL", CmdCall, B},
    {"CANCEL", CmdCancel, E | R | Q | O},
    {"CD", CmdCd, E | R | Q | S | L},
    {"CDD", CmdCdd, E | R | Q | S | L},
    {"CHCP", CmdChcp, E | R | Q | S | L},
    {"CHDIR", CmdCd, E | R | Q | S | L},
    {"CLS", CmdCls, E | R | Q},
    {"COLOR", CmdColor, E | R | Q},
    {"COPY", CmdCopy, E | R | Q | B | L},
    {"DATE", CmdDate, E | R | Q | L},
    {"DEL", CmdDel, E | R | Q | B | L},
    {"DELAY", CmdDelay, E | R | Q | S},
    {"DESCRIBE", CmdDescribe, E | R | Q | S | B},
    {"DETACH", CmdDetach, E | Q | B | L},
    {"DIR", CmdDir, E | R | Q | L},
    {"DIRS", CmdDirs, E | R | Q},
    {"DPATH", CmdDpath, E | R | Q},
    {"DRAWBOX", CmdDrawBox, E | R | Q},
    {"DRAWHLINE", CmdDrawLine, E | R | Q},
    {"DRAWVLINE", CmdDrawLine, E | R | Q},
    {"ECHO", CmdEcho, E | R | Q},
    {"ECHOS", CmdEchos, E | R | Q},
    {"ENDLOCAL", CmdEndlocal, E | R | Q | O},
    {"ERASE", CmdDel, E | R | Q | B | L},
    {"ESET", CmdEset, E | R | Q | S},
    {"EXCEPT", CmdExcept, C},
    {"EXIT", CmdExit, E | R | Q},
    {"FOR", CmdFor, C | B},
    {"FREE", CmdFree, E | R | Q | S},
    {"GLOBAL", CmdGlobal, C},
    {"GOSUB", CmdGosub, E | R | Q | S | O},
    {"GOTO", CmdGoto, E | R | Q | S | O},
    {"HELP", CmdHelp, E | R | Q},
    {"HISTORY", CmdHistory, E | R | Q | B},
    {"IF", CmdIf, E | C},
    {"IFF", CmdIf, E | C},
    {"INKEY", CmdInkey, E | R | Q},
    {"INPUT", CmdInkey, E | R | Q | B},
    {"KEYS", CmdKeys, E | R | Q | S},
    {"LIST", CmdList, E | R | Q},
    {"LOADBTM", CmdLoadbtm, E | R | Q | S | O},
    {"LOG", CmdLog, E | R | Q},
    {"MD", CmdMd, E | R | Q | S | L},
    {"MEMORY", CmdMemory, E | R | Q},
    {"MKDIR", CmdMd, E | R | Q | S | L},
    {"MOVE", CmdMove, E | R | Q | B | L},
    {"PATH", CmdPath, E | R | Q},
    {"PAUSE", CmdPause, E | R | Q | B},
    {"POPD", CmdPopd, E | R | Q},
    {"PROMPT", CmdPrompt, E | R | Q},
    {"PUSHD", CmdPushd, E | R | Q | S},
    {"QUIT", CmdCancel, E | R | Q},
    {"RD", CmdRd, E | R | Q | L},
    {"REBOOT", CmdReboot, E | R | Q},
    {"REM", CmdRem, E | R | Q | O},
    {"REN", CmdRen, E | R | Q | B | L},
    {"RENAME", CmdRen, E | R | Q | B | L},
    {"RETURN", CmdReturn, E | R | Q | O},
    {"RMDIR", CmdRd, E | R | Q | L},
    {"SCREEN", CmdScreen, E | R | Q},
    {"SCRPUT", CmdScrput, E | R | Q},
    {"SELECT", CmdSelect, C},
    {"SET", CmdAlias, E | R | Q | L},
    {"SETDOS", CmdSetdos, E | R | Q | S},
    {"SETLOCAL", CmdSetlocal, E | R | Q | O},
    {"SHIFT", CmdShift, E | R | Q | O},
    {"START", CmdStart, E | Q | B},
    {"TEE", CmdTee, E | R | Q | B},
    {"TEXT", CmdText, E | R | Q | O},
    {"TIME", CmdTime, E | R | Q | L},
    {"TIMER", CmdTimer, E | R | Q},
    {"TYPE", CmdType, E | R | Q | B | L},
    {"UNALIAS", CmdUnalias, E | R | Q | S},
    {"UNSET", CmdUnalias, E | R | Q | S},
    {"VER", CmdVer, E | R | Q},
    {"VERIFY", CmdVerify, E | R | Q | S},
    {"VOL", CmdVol, E | R | Q | S | L},
    {"VSCRPUT", CmdScrput, E | R | Q},
    {"WINDOW", CmdWindow, E | R | Q | L},
    {"Y", CmdY, E | R | Q | B},
};

}  // namespace qora
