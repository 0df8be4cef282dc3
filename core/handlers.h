// The handler of every internal command. Each is defined in its own file
// (<subsystem>/cmd_<name>.cpp); the command table refers to them all.
#pragma once

namespace qora {

// X stands for a macro taking one name, which the list applies to every handler, so one edit here
// reaches each place that expands it. Every line but the last ends in a backslash, and a line
// added after CmdY needs one put behind CmdY.
#define QORA_HANDLERS(X)                                                                \
  X(CmdQuery) X(CmdAlias) X(CmdAttrib) X(CmdBeep) X(CmdCall) X(CmdCancel) X(CmdCd)      \
  X(CmdCdd) X(CmdChcp) X(CmdCls) X(CmdColor) X(CmdCopy) X(CmdDate) X(CmdDel)           \
  X(CmdDelay) X(CmdDescribe) X(CmdDetach) X(CmdDir) X(CmdDirs) X(CmdDpath)             \
  X(CmdDrawBox) X(CmdDrawLine) X(CmdEcho) X(CmdEchos) X(CmdEndlocal) X(CmdEset)        \
  X(CmdExcept) X(CmdExit) X(CmdFor) X(CmdFree) X(CmdGlobal) X(CmdGosub) X(CmdGoto)     \
  X(CmdHelp) X(CmdHistory) X(CmdIf) X(CmdInkey) X(CmdKeys) X(CmdList) X(CmdLoadbtm)    \
  X(CmdLog) X(CmdMd) X(CmdMemory) X(CmdMove) X(CmdPath) X(CmdPause) X(CmdPopd)         \
  X(CmdPrompt) X(CmdPushd) X(CmdRd) X(CmdReboot) X(CmdRem) X(CmdRen) X(CmdReturn)      \
  X(CmdScreen) X(CmdScrput) X(CmdSelect) X(CmdSetdos) X(CmdSetlocal) X(CmdShift)       \
  X(CmdStart) X(CmdTee) X(CmdText) X(CmdTime) X(CmdTimer) X(CmdType) X(CmdUnalias)     \
  X(CmdVer) X(CmdVerify) X(CmdVol) X(CmdWindow) X(CmdY)

// The parameter list is part of a C++ function's identity: a handler defined with different
// parameters becomes an overload, and the one declared here stays undefined at link time.
#define QORA_DECLARE_HANDLER(name) int name(int argc, char** argv);
QORA_HANDLERS(QORA_DECLARE_HANDLER)
#undef QORA_DECLARE_HANDLER

}  // namespace qora
