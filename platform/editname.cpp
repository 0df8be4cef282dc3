/*
 * Builds the name of a copy or move target from a wildcard pattern and the source's name.
 * TargetName splits both of its arguments where SeparatorEnd says the directory ends, has EditName
 * apply the target's name part to the source's, and puts the target's directory back in front.
 * EditName walks the pattern once while s only moves forward through the source; nothing is kept
 * between calls.
 */
#include "platform/editname.h"

#include "platform/text.h"

namespace qora::platform {

namespace {
size_t SeparatorEnd(std::string_view name) {
  size_t sep = name.find_last_of("\\/:");
  if (sep == std::string_view::npos) return 0;
  // A name ending in ".." is all directory.
  if (name.substr(sep + 1) == "..") return name.size();
  return sep + 1;
}
}  // namespace

// Character by character: a UTF-8 sequence is one character.
std::string EditName(std::string_view source, std::string_view pattern) {
  if (pattern.empty()) return std::string(source);
  // "*.*" gives a name with an extension back as it is (COPY and MOVE into a
  // directory ask for nothing else).
  if (pattern == "*.*" && source.find('.') != std::string_view::npos && source.back() != '.')
    return std::string(source);
  std::string out;
  size_t s = 0;
  auto atStop = [&] { return s >= source.size() || source[s] == '.'; };
  for (size_t p = 0; p < pattern.size();) {
    const size_t pl = CharLength(pattern, p);
    char c = pattern[p];
    if (c == '?') {
      if (!atStop()) {
        size_t n = CharLength(source, s);
        out.append(source.substr(s, n));
        s += n;
      }
    } else if (c == '*') {
      while (p + 1 < pattern.size() && pattern[p + 1] == '*') ++p;
      size_t stop = source.size();
      if (p + 1 < pattern.size()) {
        char next = pattern[p + 1];
        if (next == '.') {
          // The last dot counts, so "a.b.txt" with "*.bak" gives "a.b.bak". Once s is past that
          // dot, the star takes the whole rest.
          size_t dot = source.rfind('.');
          if (dot != std::string_view::npos && dot >= s) stop = dot;
        } else if (next != '?') {
          size_t len;
          // len is set again by each CaseKey call on the source, so k advances by whole source
          // characters.
          const uint32_t key = CaseKey(pattern, p + 1, len);
          for (size_t k = s; k < source.size(); k += len)
            if (CaseKey(source, k, len) == key) {
              stop = k;
              break;
            }
        }
      }
      out.append(source.substr(s, stop - s));
      s = stop;
    } else if (c == '.') {
      while (s < source.size() && source[s] != '.') ++s;
      if (s < source.size()) ++s;
      out += '.';
    } else {
      out.append(pattern.substr(p, pl));
      if (!atStop()) s += CharLength(source, s);
    }
    p += c == '*' ? 1 : pl;
  }
  return out;
}

std::string TargetName(std::string_view targetSpec, std::string_view sourceName) {
  size_t dirEnd = SeparatorEnd(targetSpec);
  std::string result(targetSpec.substr(0, dirEnd));
  std::string_view pattern = targetSpec.substr(dirEnd);
  std::string_view source = sourceName.substr(SeparatorEnd(sourceName));
  std::string name = EditName(source, pattern);
  // Counted in bytes: the directory "C:\docs\" takes 8 and leaves 253 for the name. The directory
  // itself is not shortened.
  size_t room = result.size() < 261 ? 261 - result.size() : 0;
  if (name.size() > room) name.resize(CharStartAt(name, room));
  // "readme" edited with "*.*" arrives here as "readme." and becomes "readme" again.
  if (name.size() >= 1 && name.back() == '.' && !(name.size() >= 2 && name[name.size() - 2] == '.'))
    name.pop_back();
  return result + name;
}

}  // namespace qora::platform
