// GOTO [/I] label, and the label search that GOSUB and IF ISLABEL share.
#include <cstring>
#include <optional>

#include "batch/batch.h"
#include "core/errors.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "core/syntax.h"

namespace qora {

namespace {

// A file this large is searched line by line instead.
constexpr uint64_t kMaxIndexedFile = 16u << 20;

// The label word of a line as the search reads it, or nothing.
std::optional<std::string_view> LabelWord(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && IsBlankOrTab(line[start])) ++start;
  if (start >= line.size() || line[start] != ':') return std::nullopt;
  size_t end = start + 1;
  while (end < line.size() && !(line[end] == ' ' || line[end] == '\t' || line[end] == ',')) ++end;
  return line.substr(start + 1, end - start - 1);
}

// Reads the labels the way the line reader goes through the file from its
// start: the same lines, cut at the same length, ending at the same Ctrl+Z.
void IndexLabels(LabelIndex& index, std::string_view data) {
  index.labels.clear();
  size_t at = 0;
  for (;;) {
    LineScan scan = ScanLine(data.substr(at), MAX_INPUT_LINE);
    if (scan.consumed == 0) break;
    std::string_view line = data.substr(at, scan.length);
    at += scan.consumed;
    if (auto word = LabelWord(line)) index.labels.emplace_back(*word, static_cast<int32_t>(at));
  }
  index.end = static_cast<int32_t>(at);
  index.valid = true;
}

// The current frame's label index, built or rebuilt as needed; null when
// the file must be searched by reading it.
const LabelIndex* CurrentLabels() {
  BatchFrame& f = CurrentFrame();
  LabelIndex& index = f.labels;
  if (f.image) {
    if (!index.valid || !index.fromImage) {
      IndexLabels(index, *f.image);
      index.fromImage = true;
    }
    return &index;
  }
  if (!f.file.IsOpen()) return nullptr;
  platform::FileVersion version;
  if (!platform::HandleFileVersion(f.file.Get(), version) || version.size > kMaxIndexedFile) return nullptr;
  if (index.valid && !index.fromImage && index.version == version) return &index;
  std::string data(static_cast<size_t>(version.size), '\0');
  if (platform::SeekHandle(f.file.Get(), 0, 0) != 0) return nullptr;
  data.resize(platform::ReadFully(f.file.Get(), data.data(), data.size()));
  IndexLabels(index, data);
  index.fromImage = false;
  index.version = version;
  return &index;
}

}  // namespace

int FindLabel(std::string_view given, bool report) {
  if (given.empty()) return 1;
  if (!EnsureBatchOpen()) return RESULT_ABORT_LINE;
  std::string_view label = given;
  if (label[0] == ':') label.remove_prefix(1);
  while (!label.empty() && std::strchr("+=:[/", label.back())) label.remove_suffix(1);
  if (const LabelIndex* index = CurrentLabels()) {
    for (const auto& [word, after] : index->labels) {
      if (EqualNoCase(word, label)) {
        SeekBatchFrame(after);
        return 0;
      }
    }
    SeekBatchFrame(index->end);
  } else {
    SeekBatchFrame(0);
    std::string line;
    while (ReadLine(CurrentFrame().HandleWord(), line, MAX_INPUT_LINE) > 0)
      if (auto word = LabelWord(line); word && EqualNoCase(*word, label)) return 0;
  }
  if (report) return ReportError(MSG_LABEL_NOT_FOUND, label);
  return 2;
}

int CmdGoto(int argc, char** argv) {
  bool keepIff = false;
  std::string_view label;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == SwitchChar()) {
      int64_t bits = SwitchBits(argv[i], "I");
      if (bits < 0) return RESULT_ERROR;
      if (bits & 1) keepIff = true;
    } else if (label.empty()) {
      label = argv[i];
    }
  }
  // A failed search leaves the read position at the end: the file ends.
  if (FindLabel(label, true) == 0 && !keepIff) Shell.iffState[0] = Shell.iffState[1] = Shell.iffState[2] = 0;
  return RESULT_STOP_LINE;
}

}  // namespace qora
