// Pipe-child channels: the OS/2 named pipes "\PIPE\name" as Unix-domain
// stream sockets in the runtime directory, readable and writable by this
// user only, with the peer's process checked on both sides.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qora::platform {

// Creates and listens on the named pipe. Returns the listening handle, or -1
// with `error` set (ERROR_PIPE_BUSY when the name is in use).
int CreateNamedPipe(std::string_view os2Name, uint32_t& error);
// Waits for process `peerPid` to connect while `peerPid` still runs; any
// other connecting process is turned away. Removes the name and closes the
// listening handle either way. Returns the connected handle, or -1 (error
// set; ERROR_BROKEN_PIPE when the peer ended first, ERROR_NO_DATA when a
// signal interrupted the wait).
int ConnectNamedPipe(int listenHandle, std::string_view os2Name, int peerPid, uint32_t& error);
// Opens the named pipe that process `serverPid` created; -1 when there is
// none or another process holds it.
int OpenNamedPipe(std::string_view os2Name, int serverPid);
// Opens a named pipe as its client, as DosOpen does for "\PIPE\name": the
// server is any process of this user listening on the name. -1 with `error`
// set (ERROR_FILE_NOT_FOUND when no one serves it).
int OpenNamedPipeClient(std::string_view os2Name, uint32_t& error);
// Gives up a named pipe nobody connected to: removes the name, closes it.
void CloseNamedPipe(int listenHandle, std::string_view os2Name);
// An unnamed pipe; neither end is inherited by programs. 0 or an OS/2 error.
uint32_t CreatePipe(int& readEnd, int& writeEnd);

}  // namespace qora::platform
