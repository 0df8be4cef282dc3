// INKEY [/K"list"] [/Wn] [text] %var: one key into a variable.
// INPUT [/Wn] [text] %var: one line into a variable.
#include <optional>

#include "core/config.h"
#include "console/keys.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/handlers.h"
#include "core/seams.h"
#include "core/shell.h"
#include "core/syntax.h"
#include "platform/country.h"
#include "platform/keyboard.h"

namespace qora {

namespace {

constexpr size_t kMaxName = 80;
constexpr int kPollsPerSecond = 18;
constexpr int kPollMs = 54;

struct KeyRequest {
  std::string name;
  std::string keys;               // the /K list
  bool hasKeys = false;
  std::optional<int64_t> seconds; // /W
  std::string prompt;
};

// The arguments, or nothing when the usage line is due.
std::optional<KeyRequest> ParseRequest(std::string_view text, bool inkey) {
  KeyRequest req;
  std::optional<ArgRef> last;
  for (int n = 0;; ++n) {
    auto arg = NthArg(text, n);
    if (!arg) break;
    last = arg;
  }
  if (!last || last->text.size() < 2 || last->text[0] != '%') return std::nullopt;
  req.name = last->text.substr(1, kMaxName);

  size_t pos = 0;
  for (;;) {
    while (pos < last->start && (IsBlankOrTab(text[pos]) || text[pos] == ',')) ++pos;
    if (pos >= last->start || text[pos] != SwitchChar()) break;
    size_t end = pos + 1;
    char letter = end < text.size() ? static_cast<char>(platform::UpperChar(static_cast<unsigned char>(text[end]))) : 0;
    ++end;
    if (letter == 'K' && inkey) {
      // The list is quoted; it ends at the closing quote or the word's end.
      bool quoted = end < text.size() && text[end] == '"';
      if (quoted) ++end;
      size_t listStart = end;
      while (end < last->start && (quoted ? text[end] != '"' : !IsBlankOrTab(text[end]))) ++end;
      req.keys = std::string(text.substr(listStart, end - listStart));
      req.hasKeys = true;
      if (quoted && end < last->start) ++end;
    } else if (letter == 'W') {
      size_t digits = end;
      int64_t n = 0;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        if (n < 100000000) n = n * 10 + (text[end] - '0');
        ++end;
      }
      if (end == digits) return std::nullopt;
      req.seconds = n;
    } else {
      return std::nullopt;
    }
    if (end < last->start && !IsBlankOrTab(text[end]) && text[end] != ',' && text[end] != SwitchChar())
      return std::nullopt;
    pos = end;
  }
  req.prompt = std::string(text.substr(pos, last->start - pos));
  return req;
}

// A key of the /K list: a character (any case) or a [key name].
bool KeyInList(std::string_view list, KeyCode key) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == '[') {
      size_t close = list.find(']', i + 1);
      if (close != std::string_view::npos) {
        KeyCode named = ParseKeyName(list.substr(i + 1, close - i - 1));
        if (named >= 0 && named == key) return true;
        i = close;
        continue;
      }
    }
    if (key <= 0xFF && platform::UpperChar(static_cast<unsigned char>(list[i])) ==
                           platform::UpperChar(static_cast<unsigned char>(key)))
      return true;
  }
  return false;
}

// The /W wait: true when a key came in time.
bool WaitForKey(int64_t seconds) {
  const int64_t polls = seconds * kPollsPerSecond;
  for (int64_t i = 0; i < polls; ++i) {
    if (KeyWaiting()) return true;
    if (!platform::SleepMilliseconds(kPollMs, &BreakFlag)) return false;
  }
  return KeyWaiting();
}

// The value INKEY stores for a key.
std::string KeyValue(KeyCode key) {
  if (key == 13) key = 0x100 + 28;  // Enter is stored as its scan code
  if (key > 0xFF) return Format("@%u", {key - 0x100});
  return std::string(1, static_cast<char>(key));
}

int StoreValue(const std::string& name, std::string_view value) {
  if (value.empty()) return RemoveEnvironmentValue(name);
  return SetEnvironmentValue(name, value);
}

}  // namespace

int CmdInkey(int argc, char** argv) {
  const bool inkey = Shell.currentCommand != "INPUT";
  auto req = ParseRequest(argc > 1 ? argv[1] : "", inkey);
  if (!req) return ShowUsage(inkey ? "[/K /Wn] [text] %%var" : "[/Wn] [text] %%var");
  const bool prompted = !req->prompt.empty();
  if (prompted) WriteText(req->prompt);

  std::optional<KeyboardHold> hold;
  if (inkey) hold.emplace();  // keys typed during the wait stay unechoed
  if (req->seconds && !WaitForKey(*req->seconds)) {
    if (BreakFlag) return RESULT_BREAK;
    if (prompted) WriteNewline();
    return 0;
  }

  if (!inkey) {
    std::string line;
    ReadLine(0, line, MAX_INPUT_LINE);
    if (BreakFlag) return RESULT_BREAK;
    return StoreValue(req->name, line);
  }

  KeyCode key;
  for (;;) {
    key = ReadKey(KEY_NO_ECHO);
    if (key < 0) return BreakFlag ? RESULT_BREAK : RESULT_ERROR;
    if (key == 0) key = 0x103;  // a NUL byte has no place in a variable
    const bool printable = key >= 0x20 && key <= 0xFE;
    if (printable) WriteText(std::string(1, static_cast<char>(key)));
    if (!req->hasKeys || KeyInList(req->keys, key)) break;
    if (printable) WriteText("\b \b");
    ErrorBeep();
    if (BreakFlag) return RESULT_BREAK;
  }
  WriteNewline();
  return StoreValue(req->name, KeyValue(key));
}

}  // namespace qora
