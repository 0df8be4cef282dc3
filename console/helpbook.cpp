/*
 * Finds a topic in a plain-text reference book and shows it, in the list viewer at a terminal or
 * as written text when output goes elsewhere. There is no index: the book is read whole into
 * memory, and a line's indentation alone tells headings from list entries and body text. The
 * lookup yields a byte offset into the book, and both the text extraction and the viewer start
 * from that offset.
 */
#include "console/helpbook.h"

#include <vector>

#include "console/listview.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/types.h"
#include "platform/hostfiles.h"
#include "platform/io.h"
#include "platform/names.h"
#include "platform/text.h"

namespace qora {

namespace {

constexpr const char* BOOK_FILE = "qora-reference.txt";

// A blank line gives npos rather than its length, so callers can tell it from an indented line. It
// must not be passed on to substr.
size_t Indent(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n == line.size() ? std::string_view::npos : n;
}

// Whether a heading or a list entry names the topic: its whole text, one of
// its comma-separated names, or such a name up to a blank, '=', '[' or '('
// (so "@FILESIZE[file,unit]" and "BatchEcho=Yes|No" are found by name).
bool Names(std::string_view text, std::string_view topic) {
  if (platform::EqualNoCase(text, topic)) return true;
  // Names are split at ", " with the blank, so a comma inside brackets, as in
  // "@FILESIZE[file,unit]", does not end a name.
  for (size_t at = 0;;) {
    size_t comma = text.find(", ", at);
    std::string_view part = text.substr(at, comma == std::string_view::npos ? comma : comma - at);
    if (platform::EqualNoCase(part, topic) ||
        platform::EqualNoCase(part.substr(0, part.find_first_of(" =[(")), topic))
      return true;
    if (comma == std::string_view::npos) return false;
    at = comma + 2;
  }
}

// `visit` gets each line's offset and its text without the newline, and returns false to stop. A
// newline at the very end of the book does not produce an extra empty line.
template <typename F>
void ForEachLine(std::string_view book, F visit) {
  for (size_t at = 0; at < book.size();) {
    size_t nl = book.find('\n', at);
    size_t end = nl == std::string_view::npos ? book.size() : nl;
    if (!visit(at, book.substr(at, end - at))) return;
    at = end + 1;
  }
}

// One to five digits become a message name: "31" gives "SYS0031" and "00002" gives "SYS0002". Text
// of any other form is returned with only its trailing slashes and leading blanks removed.
std::string Normalized(std::string_view topic) {
  while (!topic.empty() && (topic.back() == '\\' || topic.back() == '/')) topic.remove_suffix(1);
  while (!topic.empty() && topic.front() == ' ') topic.remove_prefix(1);
  bool digits = !topic.empty() && topic.size() <= 5;
  for (char c : topic) digits = digits && c >= '0' && c <= '9';
  if (!digits) return std::string(topic);
  std::string n(topic);
  // The min keeps one digit when all are zeros: for "000" it erases two, which leads to "SYS0000".
  n.erase(0, std::min(n.find_first_not_of('0'), n.size() - 1));
  return "SYS" + std::string(n.size() < 4 ? 4 - n.size() : 0, '0') + n;
}

bool ReadWhole(const std::string& name, std::string& text, uint32_t& error) {
  platform::FileHandle file(platform::OpenFile(name, platform::OPEN_READ, error));
  if (!file.IsOpen()) return false;
  platform::ReadToEnd(file.Get(), text);
  return true;
}

}  // namespace

std::string ReferenceBookFile() {
  std::string host = platform::FindDataFile(BOOK_FILE);
  return host.empty() ? std::string() : platform::ShellPath(host);
}

std::optional<size_t> FindTopic(std::string_view book, std::string_view topic) {
  std::string want = Normalized(topic);
  if (want.empty()) return std::nullopt;
  std::optional<size_t> heading, entry, tag;
  // A list entry is a line at the body's indent whose text goes on below it.
  ForEachLine(book, [&](size_t at, std::string_view line) {
    size_t indent = Indent(line);
    // `tag` is a matching line seen just before this one. It counts as an entry only if this line
    // is indented 14, and the first such entry is kept. The scan goes on, because a heading
    // further down still wins over it.
    if (tag && indent == 14 && !entry) entry = tag;
    tag.reset();
    if (indent == 0 || indent == 3) {
      if (Names(line.substr(indent), want)) {
        heading = at;
        return false;
      }
    } else if (indent == 7 && Names(line.substr(indent), want)) {
      tag = at;
    }
    return true;
  });
  return heading ? heading : entry;
}

// The first non-blank line sets the level. From a heading in column 3 the text runs to the next
// line indented 3 or less, so a column 0 heading includes its subsections. Blank lines never end a
// topic, and those left at the end are trimmed. `offset` must not lie beyond the end of the book.
std::string TopicText(std::string_view book, size_t offset) {
  std::string out;
  size_t level = std::string_view::npos;
  ForEachLine(book.substr(offset), [&](size_t, std::string_view line) {
    size_t indent = Indent(line);
    if (level == std::string_view::npos) {
      level = indent;
    } else if (indent != std::string_view::npos && indent <= level) {
      return false;
    }
    out.append(line);
    out += '\n';
    return true;
  });
  while (out.size() >= 2 && out[out.size() - 2] == '\n') out.pop_back();
  return out;
}

int ViewHelpBook(int argc, char** argv) {
  std::string book = argc > 1 ? argv[1] : DEFAULT_HELP_BOOK;
  std::string topic = argc > 2 ? argv[2] : "";
  std::string name = platform::EqualNoCase(book, DEFAULT_HELP_BOOK) ? ReferenceBookFile() : platform::ShellPath(book);
  std::string text;
  uint32_t error = 0;
  // `error` is still 0 when no reference book was found, since nothing was opened then; that case
  // is reported as a missing file.
  if (name.empty() || !ReadWhole(name, text, error)) return ReportError(error ? error : ERROR_FILE_NOT_FOUND, book);
  constexpr size_t none = std::string::npos;
  size_t at = none;
  if (!topic.empty()) at = FindTopic(text, topic).value_or(none);
  if (!platform::IsConsole(1)) {
    // Not at a terminal: the topic's text, the whole book without a topic,
    // and its contents for a topic it does not have.
    if (topic.empty()) WriteText(text);
    else WriteText(TopicText(text, at != none ? at : FindTopic(text, "CONTENTS").value_or(0)));
    return topic.empty() || at != none ? 0 : 2;
  }
  return ListFileAt(name, at != none ? at : 0);
}

}  // namespace qora
