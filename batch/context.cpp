// The batch context a pipe child receives: the 48-byte batch state, the
// 600-byte frame table and the current file's arguments in 512 bytes.
#include <cstring>

#include "batch/batch.h"
#include "core/seams.h"
#include "core/shell.h"

namespace qora {

namespace {

// Packs the batch state into one fixed-size string and rebuilds it from such a string. Put32 and
// Get32 store numbers low byte first, and both directions use the same field offsets, so a change
// to the layout must be made in both. Loading takes back less than saving writes: the existence
// marks, sizes and file handles are not read.
void Put32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Each byte goes through unsigned char first; a plain char of 0xFF could widen to a negative value
// and set the higher bits too.
uint32_t Get32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

// Frame record: the owned strings and buffers are references in the
// parent's memory, so only whether they exist is written (1 or 0).
enum FrameField : size_t {
  // Byte offsets inside one frame record. The last 4-byte field starts at 56, so a record needs 60
  // bytes.
  F_NAME = 0, F_ARGS = 4, F_OFFSET = 8, F_HANDLE = 12, F_SHIFT = 16, F_GOSUB = 20, F_ECHO = 24,
  F_REXX = 28, F_TITLE = 32, F_DIR = 36, F_ENV = 40, F_ENV_SIZE = 44, F_ALIAS = 48,
  F_ALIAS_SIZE = 52, F_IMAGE = 56
};

// Batch state record.
enum StateField : size_t { S_LEVEL = 0, S_CANCEL = 4, S_CALL = 8, S_ABORT = 12, S_IFF = 44, S_ECHO = 47 };

}  // namespace

std::string SaveBatchContext() {
  std::string out(BATCH_STATE_BYTES + FRAME_TABLE_BYTES + BATCH_ARGS_BYTES, '\0');
  Put32(out, S_LEVEL, static_cast<uint32_t>(Batch.level));
  Put32(out, S_CANCEL, static_cast<uint32_t>(BreakFlag));
  Put32(out, S_CALL, Batch.callFlags);
  for (int i = 0; i < 3; ++i) out[S_IFF + i] = static_cast<char>(Shell.iffState[i]);
  out[S_ECHO] = Shell.interactiveEcho ? 1 : 0;
  for (int n = 0; n < BATCH_FRAME_COUNT; ++n) {
    const BatchFrame& f = Batch.frames[n];
    size_t at = BATCH_STATE_BYTES + FRAME_RECORD_BYTES * static_cast<size_t>(n);
    // Records above the current level keep the zero bytes the string was created with.
    if (n > Batch.level) continue;
    Put32(out, at + F_NAME, f.fileName.empty() ? 0 : 1);
    Put32(out, at + F_ARGS, f.args.empty() ? 0 : 1);
    Put32(out, at + F_OFFSET, static_cast<uint32_t>(f.offset));
    Put32(out, at + F_HANDLE, static_cast<uint32_t>(f.HandleWord()));
    Put32(out, at + F_SHIFT, static_cast<uint32_t>(f.shift));
    Put32(out, at + F_GOSUB, static_cast<uint32_t>(f.gosubDepth));
    Put32(out, at + F_ECHO, f.echo);
    Put32(out, at + F_REXX, f.rexx);
    Put32(out, at + F_TITLE, f.windowTitle ? 1 : 0);
    Put32(out, at + F_DIR, f.savedDirectory ? 1 : 0);
    Put32(out, at + F_ENV, f.savedEnvironment ? 1 : 0);
    Put32(out, at + F_ENV_SIZE, f.savedEnvironment ? static_cast<uint32_t>(f.savedEnvironment->size()) : 0);
    Put32(out, at + F_ALIAS, f.savedAliases ? 1 : 0);
    Put32(out, at + F_ALIAS_SIZE, f.savedAliases ? static_cast<uint32_t>(f.savedAliases->size()) : 0);
    Put32(out, at + F_IMAGE, f.image ? 1 : 0);
  }
  if (Batch.level >= 0) {
    size_t at = BATCH_STATE_BYTES + FRAME_TABLE_BYTES;
    // The area starts at 648, so end is 1159. One argument of 510 characters and its NUL just fit,
    // and byte 1159 stays zero.
    const size_t end = at + BATCH_ARGS_BYTES - 1;  // room for the closing empty string
    for (const auto& a : CurrentFrame().args) {
      // An empty string marks the end of the list for the reader, so an empty argument cuts it off
      // here. One that does not fit also ends the list, as skipping it would renumber the later
      // ones.
      if (a.empty() || at + a.size() + 1 > end) break;
      std::memcpy(out.data() + at, a.data(), a.size());
      at += a.size() + 1;
    }
  }
  return out;
}

void LoadBatchContext(std::string_view context) {
  // A context that is too short is ignored before the running batch files are ended.
  if (context.size() < BATCH_STATE_BYTES + FRAME_TABLE_BYTES + BATCH_ARGS_BYTES) return;
  EndAllBatchFiles();
  int32_t level = static_cast<int32_t>(Get32(context, S_LEVEL));
  // The level bounds the loop over Batch.frames below, so a value out of range counts as no batch
  // file at all.
  if (level < -1 || level > MAX_BATCH_LEVEL) level = -1;
  Batch.callFlags = Get32(context, S_CALL);
  for (int i = 0; i < 3; ++i) Shell.iffState[i] = static_cast<uint8_t>(context[S_IFF + i]);
  Shell.interactiveEcho = context[S_ECHO] != 0;
  // The parent's handles, names and buffers mean nothing here: the frames
  // keep their positions and counters, and the current one its arguments.
  for (int n = 0; n <= level; ++n) {
    BatchFrame& f = Batch.frames[n];
    f = BatchFrame();
    size_t at = BATCH_STATE_BYTES + FRAME_RECORD_BYTES * static_cast<size_t>(n);
    f.offset = static_cast<int32_t>(Get32(context, at + F_OFFSET));
    f.shift = static_cast<int32_t>(Get32(context, at + F_SHIFT));
    f.gosubDepth = static_cast<int32_t>(Get32(context, at + F_GOSUB));
    f.echo = Get32(context, at + F_ECHO);
    f.rexx = Get32(context, at + F_REXX);
    // CmdShift compares the shift as an unsigned number, where a negative one would look larger
    // than the argument count.
    if (f.shift < 0) f.shift = 0;
  }
  Batch.level = level;
  if (level < 0) return;
  BatchFrame& f = CurrentFrame();
  size_t at = BATCH_STATE_BYTES + FRAME_TABLE_BYTES;
  const size_t end = at + BATCH_ARGS_BYTES;
  // Stops at the empty string, at the end of the area or at MAX_ARGS, whichever comes first.
  while (at < end && context[at] != '\0' && f.args.size() < MAX_ARGS) {
    size_t stop = at;
    while (stop < end && context[stop] != '\0') ++stop;
    f.args.emplace_back(context.substr(at, stop - at));
    at = stop + 1;
  }
}

}  // namespace qora
