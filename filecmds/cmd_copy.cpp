// COPY [/CHMNPQRSUV] source[+source...] [/A|/B] [target [/A|/B]]: copies
// and concatenates files, to and from devices, whole trees with /S.
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "core/types.h"
#include "filecmds/copyfile.h"
#include "filecmds/descriptions.h"
#include "filecmds/find.h"
#include "platform/country.h"
#include "platform/editname.h"
#include "platform/fileops.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace qora {

namespace {
constexpr const char* kCopyLetters = "VPRMUQABNSCHF";
constexpr const char* kCopyUsage = "[/CHMNPQRSUV] ?...[/AB] ?[/AB]";
constexpr uint32_t COPY_V = 0x0001, COPY_P = 0x0002, COPY_R = 0x0004, COPY_M = 0x0008, COPY_U = 0x0010,
                   COPY_Q = 0x0020, COPY_A = 0x0040, COPY_B = 0x0080, COPY_N = 0x0100, COPY_S = 0x0200,
                   COPY_C = 0x0400, COPY_H = 0x0800, COPY_F = 0x1000;
constexpr uint32_t COPY_REPLACE_MARK = 0x2000;

struct CopyRun {
  uint32_t switches = 0;
  CopyContext ctx;
  unsigned count = 0;
  std::string firstSource;  // the first element of the source list
  std::string topTarget;    // with /S: the target directory, which the walk never enters
  bool literalTarget = false;  // the target's brackets were quoted: no set
};

int CopySpec(const std::string& source, std::string& target, CopyRun& run, bool quiet = false) {
  uint32_t& sw = run.switches;
  uint32_t& state = run.ctx.state;
  // Subdirectories of /S that hold no match are not reported.
  uint32_t flags = FIND_OWN_HANDLE | ((sw & COPY_H) ? (FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM) : 0) |
                   (quiet ? FIND_QUIET : 0);
  if (sw & COPY_S) {
    StripTrailingSeparators(target);
    if (!(sw & COPY_N)) platform::CreateDir(target);
    // A subdirectory of the walk is named by its entry: brackets in it are
    // no set (nor those the user quoted).
    const bool literal = quiet || run.literalTarget;
    if (!(sw & COPY_N) && !(literal ? platform::IsDirectoryName(target) : IsDirectory(target)))
      return ReportError(ERROR_PATH_NOT_FOUND, target);
    AppendPath(target, "*.*");
  }
  int result = RESULT_OK;
  const bool device = (state & CS_SRC_DEVICE) != 0;
  bool targetWild = HasWildcards(target);
  FindRecord rec;
  std::string spec = source, full;
  bool ok = device ? true : FindFile(FindMode::First, spec, flags, rec, &full);
  if (device) full = source;
  for (; ok; ok = device ? false : FindFile(FindMode::Next, spec, flags, rec, &full)) {
    if (BreakFlag) return RESULT_BREAK;
    sw &= ~COPY_REPLACE_MARK;
    if ((sw & COPY_M) && !device && !(rec.attributes & FILE_ARCHIVED)) continue;
    std::string targetName = (state & CS_TGT_DEVICE) ? target : platform::TargetName(target, full);
    if ((sw & (COPY_R | COPY_U | COPY_C)) && !(state & CS_TGT_DEVICE)) {
      bool replace = false;
      if (!CheckTarget(rec, targetName, (sw & (COPY_U | COPY_C)) && !device, (sw & COPY_C) != 0,
                       (sw & COPY_R) && (state & CS_NEW_TARGET), replace))
        continue;
      if (replace) sw |= COPY_REPLACE_MARK;
    }
    bool copy = true;
    if (platform::EqualNoCase(full, targetName)) {
      if (!(state & CS_NEW_TARGET) && !platform::EqualNoCase(full, run.firstSource)) ReportError(MSG_CONTENTS_LOST, full);
      if (state & CS_CONCAT) copy = false;
    }
    if (copy) {
      if (!(sw & COPY_Q) || (sw & COPY_REPLACE_MARK)) {
        std::string s = full, t = targetName;
        FixNameCase(s);
        FixNameCase(t);
        FormatToStdout("%s =>%s %s", {s, (state & CS_NEW_TARGET) ? "" : ">", t});
        if ((sw & COPY_P) || (sw & COPY_REPLACE_MARK)) {
          if (ConfirmYesNo((sw & COPY_REPLACE_MARK) ? " (Replace)" : "") != 'Y') continue;
        } else {
          FormatToStdout("\n");
        }
      }
      if (!(sw & COPY_N)) {
        result = CopyFile(targetName, full, run.ctx, device ? nullptr : &rec);
        if (result == RESULT_BREAK || BreakFlag) return RESULT_BREAK;
        if (result == RESULT_OK) {
          ++run.count;
          if (!(state & (CS_CONCAT | CS_SRC_DEVICE | CS_TGT_DEVICE))) UpdateDescriptions(full, targetName, DESC_READ | DESC_WRITE);
        }
      }
    }
    // Several sources into one plain name are concatenated.
    if (!targetWild && !(state & CS_TGT_DEVICE)) {
      state |= CS_CONCAT;
    } else if (targetWild && (state & CS_CONCAT)) {
      target = targetName;
      targetWild = HasWildcards(target);
    }
    if (state & CS_CONCAT) state &= ~CS_NEW_TARGET;
  }

  if ((sw & COPY_S) && !device) {
    std::string pattern = NamePart(source);
    std::string targetDir = PathPart(target).value_or(std::string());
    bool whole = ForEachSubdirectory(source, [&](const std::string& sub, std::string_view subName) {
      // A target inside the source tree would be copied into itself again
      // and again.
      if (platform::EqualNoCase(sub, run.topTarget) || platform::SameFile(sub, run.topTarget)) return true;
      std::string subSource = sub;
      AppendPath(subSource, pattern);
      std::string subTarget = targetDir;
      AppendPath(subTarget, subName);
      int r = CopySpec(subSource, subTarget, run, true);
      if (r == RESULT_BREAK || BreakFlag) return false;
      result = r;
      return true;
    });
    if (!whole) return RESULT_BREAK;
  }
  return result;
}

// Drops blanks and tabs around every '+' outside quotes.
std::string JoinPlus(std::string_view text) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '+') {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
      out += c;
      while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) ++i;
      continue;
    }
    out += c;
  }
  return out;
}

// One name of the source list, with the mode of a /A or /B after it.
struct Part {
  std::string name;
  uint32_t mode = 0;  // CS_SRC_ASCII or CS_SRC_BINARY
};
// The names of one argument word, joined by '+'.
using Word = std::vector<Part>;

size_t PlusOutsideQuotes(std::string_view text) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    else if (text[i] == '+' && !quoted) return i;
  }
  return std::string_view::npos;
}

// Adds the names of a word split at its '+' signs; `join` continues the last
// word (the text after a switch such as "/b+b").
void AddNames(std::vector<Word>& words, std::string_view token, bool join, bool& plus) {
  for (;;) {
    size_t at = PlusOutsideQuotes(token);
    std::string name(token.substr(0, at));
    if (!name.empty()) {
      if (join && !words.empty()) words.back().push_back({name, 0});
      else words.push_back(Word{{name, 0}});
    }
    if (at == std::string_view::npos) return;
    plus = true;
    join = true;
    token.remove_prefix(at + 1);
  }
}
}  // namespace

int CmdCopy(int argc, char** argv) {
  std::string text = JoinPlus(argc > 1 ? argv[1] : "");
  CopyRun run;
  DescriptionScope descriptions;
  uint32_t defaultMode = 0;
  std::vector<Word> words;
  bool plus = false;
  for (int i = 0;; ++i) {
    auto arg = NthArg(text, i);
    if (!arg) break;
    if (!arg->text.empty() && arg->text[0] == SwitchChar()) {
      // "/b+b": the switch sets the mode of the name before it, and the next
      // source follows.
      const size_t at = PlusOutsideQuotes(arg->text);
      int64_t bits = SwitchBits(std::string_view(arg->text).substr(0, at), kCopyLetters);
      if (bits < 0) return ShowUsage(kCopyUsage);
      run.switches |= static_cast<uint32_t>(bits);
      if (bits & (COPY_A | COPY_B)) {
        uint32_t mode = (bits & COPY_A) ? CS_SRC_ASCII : CS_SRC_BINARY;
        if (words.empty()) defaultMode = mode;
        else words.back().back().mode = mode;
      }
      if (at != std::string::npos) AddNames(words, std::string_view(arg->text).substr(at), true, plus);
      continue;
    }
    AddNames(words, arg->text, false, plus);
  }
  uint32_t& sw = run.switches;
  if (sw & COPY_P) sw &= ~COPY_Q;
  if (words.empty()) return ShowUsage(kCopyUsage);

  uint32_t& state = run.ctx.state;
  state |= defaultMode;
  std::string target;
  if (words.size() > 1) {
    Word t = words.back();
    words.pop_back();
    for (const Part& p : t) target += (target.empty() ? "" : "+") + p.name;
    target.resize(std::min<size_t>(target.size(), 261));
    if (uint32_t mode = t.back().mode) state |= mode == CS_SRC_ASCII ? CS_TGT_ASCII : CS_TGT_BINARY;
    std::string dev = target;
    if (IsDevice(dev)) {
      target = dev;
      state |= CS_TGT_DEVICE;
      sw &= ~(COPY_R | COPY_U);
    } else if (IsPipeName(target)) {
      state |= CS_TGT_DEVICE;
      sw &= ~(COPY_R | COPY_U);
    }
  } else if (sw & COPY_S) {
    target = CurrentDirOf({}).value_or(std::string());
  } else {
    target = "*.*";
  }
  if (sw & COPY_F) state |= CS_EA_ERRORS;
  if (!(state & CS_TGT_DEVICE)) {
    bool directory = false;
    if (!MakeFullTargetName(target, directory, run.literalTarget)) return RESULT_ERROR;
    if (directory && !(sw & COPY_S)) AppendPath(target, "*.*");
  }
  if (sw & COPY_S) {
    run.topTarget = target;
    StripTrailingSeparators(run.topTarget);
  }

  // The sources, one per '+'-joined part.
  std::vector<Part> sources;
  for (const Word& w : words) sources.insert(sources.end(), w.begin(), w.end());
  if (sources.empty()) return ShowUsage(kCopyUsage);
  if (plus) {
    if (!(state & CS_SRC_BINARY)) state |= CS_SRC_ASCII;
    if (!(state & CS_TGT_DEVICE)) state |= CS_CONCAT;
  }

  // /V switches verify on for this command only.
  struct VerifyScope {
    bool on, saved;
    explicit VerifyScope(bool want) : on(want), saved(platform::QueryVerify()) {
      if (on) platform::SetVerify(true);
    }
    ~VerifyScope() {
      if (on) platform::SetVerify(saved);
    }
  } verify((sw & COPY_V) != 0);

  int result = RESULT_OK;
  bool first = true;
  for (const Part& src : sources) {
    state &= ~CS_SRC_DEVICE;
    std::string name = src.name;
    std::string dev = name;
    if (IsDevice(dev)) {
      name = dev;
      state |= CS_SRC_DEVICE;
    } else if (IsPipeName(name)) {
      state |= CS_SRC_DEVICE;
    } else {
      if (!MakeSearchName(name)) return RESULT_ERROR;
      if (IsDirectory(name)) AppendPath(name, "*.*");
    }
    if (first) {
      run.firstSource = WithoutQuotes(name);
      first = false;
      // Concatenating into a later source would overwrite it before it is
      // read: refuse before anything is written.
      if ((state & CS_CONCAT) && !HasWildcards(target)) {
        for (size_t k = 1; k < sources.size(); ++k) {
          std::string later = sources[k].name;
          if (!MakeFullName(later) || HasWildcards(later)) continue;
          if (platform::EqualNoCase(later, target) || platform::SameFile(later, target)) {
            ReportError(MSG_CONTENTS_LOST, later);
            return RESULT_ERROR;
          }
        }
      }
    }
    if (src.mode) {
      state &= ~(CS_SRC_ASCII | CS_SRC_BINARY);
      state |= src.mode;
    }
    result = CopySpec(name, target, run);
    if (result == RESULT_BREAK || BreakFlag) {
      result = run.ctx.diskFull ? RESULT_ERROR : RESULT_BREAK;
      break;
    }
  }
  if (!(sw & COPY_Q)) FormatToStdout("%6u file(s) copied\n", {run.count});
  if (run.count == 0 && result != RESULT_BREAK) return RESULT_ERROR;
  return result;
}

}  // namespace qora
