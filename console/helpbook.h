// The help viewer's book: the command reference as text, whose section
// headings start in column 0 and subsection headings in column 3, and the
// lookup of a topic in it.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qora {

// The book's name when HelpBook is not set: the command reference.
constexpr const char* DEFAULT_HELP_BOOK = "QORA+CMDREF";
// The file of the command reference next to the viewer (or where it is
// installed); empty when there is none.
std::string ReferenceBookFile();

// The offset of the line that starts a topic: a heading that is the topic
// (or one of its comma-separated names), else an entry of a list whose name
// is the topic. A number n is the system message SYSnnnn; trailing "\" and
// "/" are ignored.
std::optional<size_t> FindTopic(std::string_view book, std::string_view topic);
// The text of the topic starting at `offset`: up to the next heading (or
// entry) of its level.
std::string TopicText(std::string_view book, size_t offset);

// The viewer: qoraview [book [topic]]; at a terminal LIST's viewer opened at
// the topic, else the topic's text (the whole book without one) written out.
int ViewHelpBook(int argc, char** argv);

}  // namespace qora
