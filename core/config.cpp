// The configuration record, the directive table that describes it, the
// QORA.INI reader and the key map.
#include "core/config.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/colorwords.h"
#include "core/format.h"
#include "core/paging.h"
#include "core/startup.h"
#include "platform/country.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/names.h"

namespace qora {

namespace {

// The index into this list is what Directive::choiceSet stores. Entry 0 is the empty text that
// Make receives for directives that are not choices. Adding words at the end keeps the others
// valid, and Make finds the index itself, so no number has to be kept in step by hand.
constexpr const char* kChoiceSets[] = {"", "No/Yes", "Auto/Yes/No", "Overstrike/Insert",
                                       "Standard/Custom/Maximize/Minimize"};

constexpr bool SameText(const char* a, const char* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// A name longer than the field, or words not in kChoiceSets, stop the build.
constexpr Directive Make(const char* name, DirectiveType type, uint32_t deflt, uint32_t min, uint32_t max,
                         const char* choices, size_t offset, bool checkPath) {
  // The braces zero the whole name field, so a name shorter than the field is already followed by
  // NULs.
  Directive d{};
  for (size_t i = 0; name[i]; ++i) d.name[i] = name[i];
  d.name[sizeof d.name - 1] = '\0';
  d.type = type;
  d.deflt = deflt;
  d.min = min;
  d.max = max;
  size_t set = 0;
  while (!SameText(kChoiceSets[set], choices)) ++set;
  d.choiceSet = static_cast<uint8_t>(set);
  d.offset = offset;
  d.checkPath = checkPath;
  return d;
}

// The range 1 to 0 is empty on purpose: HasRange reads min > max as "no range". A choice is
// limited by its list of words instead.
constexpr Directive Choice(const char* name, uint32_t deflt, const char* choices, size_t offset) {
  return Make(name, DT_CHOICE, deflt, 1, 0, choices, offset, false);
}
constexpr Directive Number(const char* name, uint32_t deflt, uint32_t min, uint32_t max, size_t offset) {
  return Make(name, DT_NUMBER, deflt, min, max, "", offset, false);
}
constexpr Directive AnyNumber(const char* name, uint32_t deflt, size_t offset) {
  return Make(name, DT_NUMBER, deflt, 1, 0, "", offset, false);
}
// The cast through uint8_t keeps a character above 127 from being sign-extended when it is widened
// to the 32-bit default.
constexpr Directive Char(const char* name, char deflt, size_t offset) {
  return Make(name, DT_CHAR, static_cast<uint8_t>(deflt), 1, 0, "", offset, false);
}
constexpr Directive Color(const char* name, size_t offset) {
  return Make(name, DT_COLOR, 0, 1, 0, "", offset, false);
}
// CONFIG_UNSET (0xFFFF) lies far beyond the 1024 bytes of the string area, so it can never be
// mistaken for the offset of a stored string.
constexpr Directive String(const char* name, size_t offset) {
  return Make(name, DT_STRING, CONFIG_UNSET, 1, 0, "", offset, false);
}
constexpr Directive Path(const char* name, size_t offset, bool check) {
  return Make(name, DT_PATH, CONFIG_UNSET, 1, 0, "", offset, check);
}
// For a key, the default slot carries the action code that ApplyDirective hands to
// AddKeySubstitution. The offset 0 is a filler and must never be written through, since it is
// where the record's first field lies.
constexpr Directive Key(const char* name, uint32_t action) {
  return Make(name, DT_KEY, action, 1, 0, "", 0, false);
}

#define FIELD(f) offsetof(ConfigRecord, f)

}  // namespace

// A new row needs DIRECTIVE_COUNT raised with it: too many rows do not compile, while missing rows
// would be zero-filled into nameless DT_SMALL entries at offset 0. In a key row the low nine bits
// are the resulting key code and the bits from 8 up are matched with the context mask. Help,
// 0x53B, gives 0x13B where the mask has bit 0x04. The window position and size default to 0xFFFF,
// outside their own ranges, so a line in the file cannot set them back to "unset".
constexpr Directive Directives[DIRECTIVE_COUNT] = {
    Choice("PauseOnError", 1, "No/Yes", FIELD(PauseOnError)),
    Number("History", 1024, 512, 8192, FIELD(History)),
    Path("QStartPath", FIELD(QStartPath), true),
    String("HelpBook", FIELD(HelpBook)),
    Choice("BatchEcho", 1, "No/Yes", FIELD(BatchEcho)),
    Choice("EditMode", 0, "Overstrike/Insert", FIELD(EditMode)),
    Choice("AmPm", 2, "Auto/Yes/No", FIELD(AmPm)),
    Choice("LineIn", 0, "No/Yes", FIELD(LineIn)),
    Char("CommandSep", '&', FIELD(CommandSep)),
    Char("EscapeChar", '^', FIELD(EscapeChar)),
    Char("ParameterChar", '$', FIELD(ParameterChar)),
    Number("CursorOver", 15, 0, 100, FIELD(CursorOver)),
    Number("CursorIns", 100, 0, 100, FIELD(CursorIns)),
    Number("ScreenRows", 0, 0, 1024, FIELD(ScreenRows)),
    Number("HistMin", 0, 0, 256, FIELD(HistMin)),
    Choice("UpperCase", 0, "No/Yes", FIELD(UpperCase)),
    Choice("NoClobber", 0, "No/Yes", FIELD(NoClobber)),
    Number("BeepFreq", 440, 0, 20000, FIELD(BeepFreq)),
    Number("BeepLength", 2, 0, 54, FIELD(BeepLength)),
    Number("DescriptionMax", 40, 20, 120, FIELD(DescriptionMax)),
    Number("HistWinTop", 1, 0, 1024, FIELD(HistWinTop)),
    Number("HistWinHeight", 12, 0, 1024, FIELD(HistWinHeight)),
    Number("HistWinLeft", 40, 0, 1024, FIELD(HistWinLeft)),
    Number("HistWinWidth", 36, 0, 1024, FIELD(HistWinWidth)),
    Color("StdColors", FIELD(StdColors)),
    Color("ListColors", FIELD(ListColors)),
    Color("HistWinColor", FIELD(HistWinColor)),
    Path("LogName", FIELD(LogName), false),
    String("ColorDir", FIELD(ColorDir)),
    String("NextINIFile", FIELD(NextINIFile)),
    Choice("LocalAliases", 0, "No/Yes", FIELD(LocalAliases)),
    Choice("LocalHistory", 0, "No/Yes", FIELD(LocalHistory)),
    Choice("WindowState", 0, "Standard/Custom/Maximize/Minimize", FIELD(WindowState)),
    Number("WindowRow", CONFIG_UNSET, 0, 2048, FIELD(WindowRow)),
    Number("WindowCol", CONFIG_UNSET, 0, 2048, FIELD(WindowCol)),
    Number("WindowWidth", CONFIG_UNSET, 50, 2048, FIELD(WindowWidth)),
    Number("WindowHeight", CONFIG_UNSET, 50, 2048, FIELD(WindowHeight)),
    AnyNumber("Debug", 0, FIELD(Debug)),
    Make("ClearKeyMap", DT_ACTION, 0, 1, 0, "", 0, false),
    // No line can name it (names end at a blank): the file read last.
    String(" ", FIELD(configFileName)),
    Key("Help", 0x53B),
    Key("ListFind", 0x1046),
    Key("ListHighBit", 0x1048),
    Key("ListNext", 0x104E),
    Key("ListPrint", 0x1050),
    Key("ListWrap", 0x1057),
    Key("NextFile", 0x543),
    Key("PrevFile", 0x542),
    Key("AddFile", 0x544),
    Key("Up", 0x348),
    Key("Down", 0x350),
    Key("Left", 0x34B),
    Key("Right", 0x34D),
    Key("WordLeft", 0x373),
    Key("WordRight", 0x374),
    Key("BeginLine", 0x347),
    Key("EndLine", 0x34F),
    Key("Ins", 0x352),
    Key("Del", 0x353),
    Key("Backspace", 0x208),
    Key("EraseLine", 0x21B),
    Key("ExecLine", 0x20D),
    Key("DelToBeginning", 0x377),
    Key("DelToEnd", 0x375),
    Key("DelWordLeft", 0x20C),
    Key("DelWordRight", 0x212),
    Key("PrevHistory", 0x548),
    Key("NextHistory", 0x550),
    Key("DelHistory", 0x404),
    Key("EndHistory", 0x405),
    Key("SaveHistory", 0x40B),
    Key("CommandEscape", 0x4FF),
    Key("HistWinOpen", 0x549),
    Key("HistWinBegin", 0x984),
    Key("HistWinEnd", 0x976),
    Key("HistWinEdit", 0x80A),
    Key("HistWinExec", 0x80D),
    Key("HistWinDel", 0x804),
    Key("NormalKey", 0x8200),
    Key("NormalEditKey", 0x8400),
    Key("NormalListKey", 0x9000),
    Key("NormalHWinKey", 0x8800),
};

#undef FIELD

namespace {

// The record is packed: fields are reached through their byte offsets.
uint32_t Get32(const ConfigRecord& rec, size_t offset) {
  // Copying bytes avoids a misaligned access: after the single-byte fields of the packed record,
  // 32-bit fields need not start at a multiple of four.
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&rec) + offset, sizeof v);
  return v;
}
void Set32(ConfigRecord& rec, size_t offset, uint32_t v) {
  std::memcpy(reinterpret_cast<char*>(&rec) + offset, &v, sizeof v);
}
void Set8(ConfigRecord& rec, size_t offset, uint8_t v) {
  reinterpret_cast<char*>(&rec)[offset] = static_cast<char>(v);
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

using platform::EqualNoCase;

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// An empty text is refused explicitly, because all_of would be true for it.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits only; false when the value does not fit 32 bits.
bool ParseDecimal(std::string_view s, uint32_t& value) {
  if (!AllDigits(s)) return false;
  uint64_t v = 0;
  for (char c : s) {
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Testing after each digit keeps v below 2^32 before the next multiplication, so the 64-bit
    // sum cannot wrap however long the text is. "4294967295" passes and "4294967296" fails at its
    // last digit; on failure `value` is left untouched.
    if (v > 0xFFFFFFFFull) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

bool HasRange(const Directive& d) { return d.min <= d.max; }
bool IsStringField(const Directive& d) { return d.type == DT_STRING || d.type == DT_PATH; }

// Index of `word` among the '/'-separated choices, or -1.
int ChoiceIndex(const char* choices, std::string_view word) {
  std::string_view list(choices);
  int index = 0;
  // The index counts the words passed so far. For "Auto/Yes/No" and the word "no", the slices are
  // "Auto" (0), "Yes" (1) and "No" (2), so 2 is returned. Whole words are compared, so an
  // abbreviation does not match.
  for (size_t i = 0;; ++index) {
    size_t j = list.find('/', i);
    std::string_view choice = list.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (EqualNoCase(choice, word)) return index;
    if (j == std::string_view::npos) return -1;
    i = j + 1;
  }
}


// "[BRI] [BLI] fg ON bg [BORder colour]" as a ColorSetting, or -1.
int64_t ParseColorSetting(std::string_view value) {
  int fg, bg;
  ParseColorWords(value, fg, bg);
  int border = 0;
  auto words = SplitWords(value);
  for (size_t w = 0; w < words.size(); ++w) {
    if (StartsNoCase(words[w], "bor")) {
      // "BORder" as the last word has no colour behind it and becomes -1, which the test below
      // turns into a failure of the whole setting.
      border = w + 1 < words.size() ? ColorIndexFromName(words[w + 1]) : -1;
      break;
    }
  }
  if (fg < 0 || bg < 0 || fg == bg || border < 0 || border > 7) return -1;
  // The background goes into bits 4 and up, the border into bits 8 and up. Foreground 7 on
  // background 1 with border 2 gives 16 + 7 + 512 = 535.
  return bg * 16 + fg + border * 256;
}

// Adds an entry at the end: the action column moves up by one place.
void AppendKey(Configuration& cfg, uint32_t key, uint32_t action) {
  // The caller must make sure that n is below KEY_MAP_CAPACITY. The action column starts directly
  // behind the keys, at index n, so it has to make room before the new key is written there. With
  // n = 2 the actions move from 2 and 3 to 3 and 4, the key goes to 2 and its action to 5.
  uint32_t n = cfg.rec.keyMapCount;
  std::memmove(cfg.keyMap + n + 1, cfg.keyMap + n, n * sizeof(uint32_t));
  cfg.keyMap[n] = key;
  cfg.keyMap[2 * n + 1] = action;
  cfg.rec.keyMapCount = n + 1;
}

// Removes the string at `offset` and moves the strings behind it down,
// fixing every string field that pointed behind it.
void RemoveString(Configuration& cfg, uint32_t offset) {
  uint32_t used = cfg.rec.stringUsed;
  if (offset >= used) return;
  // The length includes the terminating NUL. The search is bounded by the used part, and the next
  // line trims the count if no NUL was found there.
  uint32_t len = static_cast<uint32_t>(strnlen(cfg.strings + offset, used - offset)) + 1;
  if (offset + len > used) len = used - offset;
  std::memmove(cfg.strings + offset, cfg.strings + offset + len, used - offset - len);
  std::memset(cfg.strings + used - len, 0, len);
  cfg.rec.stringUsed = used - len;
  for (const Directive& d : Directives) {
    if (!IsStringField(d)) continue;
    uint32_t v = Get32(cfg.rec, d.offset);
    // Fields behind the gap move down with their strings. With strings at 0 (three bytes) and 3
    // and 8 bytes used, removing the first changes the field holding 3 to 0 and leaves 5 used. A
    // field equal to `offset` is left alone; SetStringField overwrites it afterwards.
    if (v != CONFIG_UNSET && v > offset && v < used) Set32(cfg.rec, d.offset, v - len);
  }
}

// The string-area rule: the string at `old` (0xFFFF: none) is replaced by
// `text`, which goes to the end; 1 when it does not fit.
int StoreString(Configuration& cfg, uint32_t old, std::string_view text, uint32_t& offset) {
  // The text is copied first because it may be a view into this same string area, which
  // RemoveString is about to shift. It also ends at its first NUL, since an embedded one would
  // split the stored string in two.
  std::string copy(text.substr(0, std::min(text.size(), text.find('\0'))));
  uint32_t used = cfg.rec.stringUsed;
  uint32_t oldLen = 0;
  if (old != CONFIG_UNSET && old < used) oldLen = static_cast<uint32_t>(strnlen(cfg.strings + old, used - old)) + 1;
  // The room of the old string counts as free, and the test comes before any change, so a failure
  // leaves the configuration as it was. With 1000 bytes used and an old string of 20 with its NUL,
  // 43 characters fit exactly (1000 - 20 + 43 + 1 = 1024) and 44 do not.
  if (static_cast<uint64_t>(STRING_AREA_SIZE) < static_cast<uint64_t>(used) - oldLen + copy.size() + 1) return 1;
  if (oldLen) RemoveString(cfg, old);
  // The end must be read again here, because removing the old string has lowered stringUsed.
  uint32_t at = cfg.rec.stringUsed;
  std::memcpy(cfg.strings + at, copy.data(), copy.size());
  cfg.strings[at + copy.size()] = '\0';
  cfg.rec.stringUsed = at + static_cast<uint32_t>(copy.size()) + 1;
  offset = at;
  return 0;
}

int SetStringField(Configuration& cfg, size_t fieldOffset, std::string_view text) {
  uint32_t offset;
  if (StoreString(cfg, Get32(cfg.rec, fieldOffset), text, offset) != 0) return 1;
  // Until this line the field still holds the offset of the removed string, so nothing may read it
  // between StoreString and here.
  Set32(cfg.rec, fieldOffset, offset);
  return 0;
}

// The value of a directive line, by the terminators of its type.
std::string_view TakeValue(std::string_view rest, DirectiveType type) {
  size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '=' || rest[i] == '\t')) ++i;
  // A string ends only at a tab, so it may hold blanks and semicolons, and trailing blanks stay
  // part of it. A colour setting needs its blanks to separate words and ends at a semicolon. Other
  // types are a single word.
  const char* stops = type == DT_STRING ? "\t" : type == DT_COLOR ? ";" : " \t;";
  size_t j = i;
  while (j < rest.size() && rest[j] != '\0' && !std::strchr(stops, rest[j])) ++j;
  return rest.substr(i, j - i);
}

int ApplyDirective(const Directive& d, std::string_view value, Configuration& cfg, std::string& message) {
  ConfigRecord& rec = cfg.rec;
  switch (d.type) {
    case DT_NUMBER:
    case DT_SMALL: {
      uint32_t v;
      // Directives without a range accept whatever fits 32 bits. DT_SMALL has the further limit of
      // 255 because its field is one byte wide.
      bool ok = ParseDecimal(value, v) && (!HasRange(d) || (v >= d.min && v <= d.max)) &&
                (d.type == DT_NUMBER || v <= 0xFF);
      if (!ok) {
        message = "Invalid numeric value";
        return 1;
      }
      if (d.type == DT_NUMBER) Set32(rec, d.offset, v);
      else Set8(rec, d.offset, static_cast<uint8_t>(v));
      return 0;
    }
    case DT_CHAR: {
      // `value` must not be empty here; ParseConfigLine drops empty values before calling. A
      // single character is taken as it stands, while a longer text is a key name or a code. That
      // is how a semicolon can be set although it ends a value: "59" gives character 59.
      KeyCode c = static_cast<unsigned char>(value[0]);
      if (value.size() > 1) c = ParseKeyName(value);
      if (c < 0 || (HasRange(d) && (static_cast<uint32_t>(c) < d.min || static_cast<uint32_t>(c) > d.max))) {
        message = "Invalid character value";
        return 1;
      }
      Set8(rec, d.offset, static_cast<uint8_t>(c & 0xFF));
      return 0;
    }
    case DT_CHOICE: {
      int index = ChoiceIndex(DirectiveChoices(d), value);
      if (index < 0) {
        message = "Invalid choice value";
        return 1;
      }
      // The position in the word list is the stored value, so reordering a list in kChoiceSets
      // changes the meaning of the field and of the default in the table. "Yes" is 1 in both
      // "No/Yes" and "Auto/Yes/No", but "No" is 0 in one and 2 in the other.
      Set8(rec, d.offset, static_cast<uint8_t>(index));
      return 0;
    }
    case DT_COLOR: {
      int64_t setting = ParseColorSetting(value);
      if (setting < 0) {
        message = "Invalid color";
        return 1;
      }
      Set32(rec, d.offset, static_cast<uint32_t>(setting));
      return 0;
    }
    case DT_KEY: {
      KeyCode key = ParseKeyName(value);
      if (key < 0) {
        message = "Invalid key substitution";
        return 1;
      }
      // The action comes from the table row; the line in the file supplies just the key that is to
      // trigger it.
      if (AddKeySubstitution(cfg, key, d.deflt) != 0) {
        message = "Keystroke substitution table full";
        return 1;
      }
      return 0;
    }
    case DT_STRING:
      if (SetStringField(cfg, d.offset, value) != 0) {
        message = "String area overflow";
        return 1;
      }
      return 0;
    case DT_PATH: {
      // The path is cut to 261 characters before the directory check, so what is checked is what
      // gets stored.
      std::string_view path = value.substr(0, std::min<size_t>(value.size(), 261));
      if (d.checkPath && !platform::IsDirectoryName(path)) {
        message = "Invalid path or file name";
        return 1;
      }
      if (SetStringField(cfg, d.offset, path) != 0) {
        message = "String area overflow";
        return 1;
      }
      return 0;
    }
    case DT_ACTION:
      // Setting the count to zero is enough, because look-ups stop at the count and AppendKey
      // overwrites what lies behind it. The three built-in substitutions go as well; key lines
      // that follow fill the map afresh.
      rec.keyMapCount = 0;
      return 0;
  }
  return 0;
}

// Key names with their plain code and their codes with Ctrl, Alt and Shift
// (-1: that combination is invalid).
struct NamedKey {
  const char* name;
  KeyCode plain, ctrl, alt, shift;
};
constexpr NamedKey kNamedKeys[] = {
    {"Esc", 27, 0, -1, -1},         {"Bksp", 8, 127, 0x10E, -1},    {"Tab", 9, -1, -1, 0x10F},
    {"Enter", 13, 10, -1, -1},      {"Up", 0x148, 0, -1, -1},       {"Down", 0x150, 0, -1, -1},
    {"Left", 0x14B, 0x173, -1, -1}, {"Right", 0x14D, 0x174, -1, -1}, {"PgUp", 0x149, 0x184, -1, -1},
    {"PgDn", 0x151, 0x176, -1, -1}, {"Home", 0x147, 0x177, -1, -1}, {"End", 0x14F, 0x175, -1, -1},
    {"Ins", 0x152, 0x192, -1, -1},  {"Del", 0x153, 0x193, -1, -1},
};

// The order is fixed: FunctionKey uses these values as indexes into its tables of first codes.
enum Modifier { MOD_NONE, MOD_CTRL, MOD_ALT, MOD_SHIFT };

// PC keyboard scan codes of A-Z (for Alt+letter).
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// `n` must be 1 to 12, which BaseKey checks. F1 to F10 have consecutive codes for each modifier
// and F11 and F12 form a second block. Ctrl+F3 is 0x15E + 3 - 1 = 0x160, and Alt+F12 is 0x18B + 12
// - 11 = 0x18C.
KeyCode FunctionKey(int n, Modifier mod) {
  if (n <= 10) {
    static constexpr KeyCode base[] = {0x13B, 0x15E, 0x168, 0x154};
    return base[mod] + n - 1;
  }
  static constexpr KeyCode high[] = {0x185, 0x189, 0x18B, 0x187};
  return high[mod] + n - 11;
}

// The key after an optional modifier.
KeyCode BaseKey(std::string_view key, Modifier mod) {
  // At least two characters are required so that a lone "F" stays the letter. The limit of three
  // keeps the number to two digits, so the sum below cannot overflow; "F13" is then refused rather
  // than tried as a name.
  if (key.size() >= 2 && (key[0] == 'F' || key[0] == 'f') && AllDigits(key.substr(1)) && key.size() <= 3) {
    int n = 0;
    for (char c : key.substr(1)) n = n * 10 + (c - '0');
    if (n >= 1 && n <= 12) return FunctionKey(n, mod);
    return -1;
  }
  for (const NamedKey& k : kNamedKeys) {
    if (!EqualNoCase(key, k.name)) continue;
    switch (mod) {
      case MOD_NONE: return k.plain;
      case MOD_CTRL: return k.ctrl;
      case MOD_ALT: return k.alt;
      case MOD_SHIFT: return k.shift;
    }
  }
  // Function keys and named keys are done with, so whatever is longer than one character is
  // unknown.
  if (key.size() != 1) return -1;
  char c = AsciiUpper(key[0]);
  // Plain letters are returned in upper case; TranslateKey folds typed letters the same way, which
  // is why "a" and "A" in the file bind the same key.
  if (mod == MOD_NONE) return static_cast<unsigned char>(c);
  if (c >= 'A' && c <= 'Z') {
    // Control codes count from 1 at the letter A: Ctrl+C is 67 - 64 = 3.
    if (mod == MOD_CTRL) return c - 64;
    if (mod == MOD_ALT) return 0x100 + kLetterScan[c - 'A'];
    return -1;
  }
  if (c >= '0' && c <= '9') {
    if (mod != MOD_ALT) return -1;
    // The digit row runs 1 to 9 and then 0, so 0 comes last: Alt+1 is 0x178, Alt+9 is 0x180 and
    // Alt+0 is 0x181.
    return c == '0' ? 0x181 : 0x178 + (c - '1');
  }
  return static_cast<unsigned char>(key[0]);
}

// The line reader of the configuration file: CR LF, LF and CR each end one
// line; a Ctrl+Z ends the file; longer lines are cut at 511 characters and
// the rest is read as the next line.
class LineReader {
 public:
  // The reader takes over the handle and closes it when destroyed. Copying is disabled because two
  // readers would close the same handle.
  explicit LineReader(int handle) : handle_(handle) {}
  ~LineReader() { platform::CloseHandle(handle_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool Next(std::string& line) {
    line.clear();
    if (ended_) return false;
    // Tells a last line without a line end, which is still delivered, from the plain end of the
    // file, where no extra empty line must appear after the final line end.
    bool any = false;
    for (;;) {
      int c = Get();
      if (c < 0 || c == 0x1A) {
        ended_ = true;
        return any;
      }
      any = true;
      if (c == '\n') return true;
      if (c == '\r') {
        if (Peek() == '\n') Get();
        return true;
      }
      line.push_back(static_cast<char>(c));
      // A line end directly behind a full line is swallowed here. Left in place, it would be read
      // as an extra empty line, and the line numbers in error messages would be off by one from
      // there on.
      if (line.size() == static_cast<size_t>(MAX_INPUT_LINE)) {
        // A line of exactly the maximum keeps its own line end.
        int n = Peek();
        if (n == '\n') Get();
        else if (n == '\r') {
          Get();
          if (Peek() == '\n') Get();
        }
        return true;
      }
    }
  }

 private:
  int Peek() {
    if (pos_ == buffer_.size() && !Fill()) return -1;
    // Going through unsigned char keeps a byte of 0xFF at 255, distinct from the -1 that reports
    // the end.
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  int Get() {
    int c = Peek();
    if (c >= 0) ++pos_;
    return c;
  }
  // Called when the buffer is used up, as it replaces the contents. A read error is treated like
  // the end of the file: the buffer becomes empty and false is returned.
  bool Fill() {
    buffer_.resize(4096);
    long n = platform::ReadHandle(handle_, buffer_.data(), buffer_.size());
    buffer_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    pos_ = 0;
    return n > 0;
  }

  int handle_;
  std::string buffer_;
  // Index of the next unread byte in buffer_; equal to its size when a refill is due.
  size_t pos_ = 0;
  bool ended_ = false;
};

}  // namespace

std::string_view Configuration::String(uint32_t offset) const {
  // An unset field holds 0xFFFF and therefore yields an empty view here. The view points straight
  // into `strings`, so it must not be kept across a call that stores or removes a string.
  if (offset >= STRING_AREA_SIZE || offset >= rec.stringUsed) return {};
  return std::string_view(strings + offset, strnlen(strings + offset, rec.stringUsed - offset));
}

namespace {
Configuration InitialConfiguration() {
  Configuration c;
  InitConfiguration(c);
  return c;
}
}  // namespace

// Filled in while static objects are being initialised, at run time. Initialisers in other source
// files must not rely on it, because the language leaves their order open. The directive table is
// a compile-time constant and so is ready by then.
Configuration g_shellConfiguration = InitialConfiguration();

const char* DirectiveChoices(const Directive& d) { return kChoiceSets[d.choiceSet]; }

const Directive* FindDirective(std::string_view name) {
  for (const Directive& d : Directives)
    if (EqualNoCase(d.name, name)) return &d;
  return nullptr;
}

void SetDefaultConfiguration(ConfigRecord& rec) {
  for (const Directive& d : Directives) {
    switch (d.type) {
      case DT_NUMBER:
      case DT_COLOR:
      case DT_STRING:
      case DT_PATH:
        Set32(rec, d.offset, d.deflt);
        break;
      case DT_SMALL:
      case DT_CHAR:
      case DT_CHOICE:
        Set8(rec, d.offset, static_cast<uint8_t>(d.deflt));
        break;
      // Key and action rows have no field. Writing through their offset 0 would destroy the start
      // of the record.
      case DT_KEY:
      case DT_ACTION:
        break;
    }
  }
}

void InitConfiguration(Configuration& cfg) {
  // Clearing the record first also zeroes the fields that have no directive, such as shellNumber
  // and sectionsSeen, which SetDefaultConfiguration does not touch.
  cfg.rec = ConfigRecord{};
  std::memset(cfg.strings, 0, sizeof cfg.strings);
  std::memset(cfg.keyMap, 0, sizeof cfg.keyMap);
  SetDefaultConfiguration(cfg.rec);
  cfg.rec.stringCapacity = STRING_AREA_SIZE;
  cfg.rec.stringUsed = 0;
  cfg.rec.keyMapCapacity = KEY_MAP_CAPACITY;
  cfg.rec.keyMapCount = 0;
  cfg.rec.bootDrive = static_cast<uint8_t>(platform::BootDriveLetter());
  cfg.rec.switchChar = '/';
  cfg.rec.signature = CONFIG_SIGNATURE;
  // AppendKey can be called without the checks of AddKeySubstitution because the map was just
  // emptied and the three keys differ. keyMapCount must already be 0 at this point.
  AppendKey(cfg, 127, 0x212);    // Ctrl+Backspace: DelWordRight
  AppendKey(cfg, 9, 0x543);      // Tab: NextFile
  AppendKey(cfg, 0x10F, 0x542);  // Shift+Tab: PrevFile
}

int AddKeySubstitution(Configuration& cfg, KeyCode key, uint32_t action) {
  uint32_t n = cfg.rec.keyMapCount;
  for (uint32_t i = 0; i < n; ++i) {
    if (cfg.keyMap[i] == static_cast<uint32_t>(key)) {
      // One key holds one action, whatever the context.
      cfg.keyMap[n + i] = action;
      return 0;
    }
  }
  // The capacity is tested after the search, so a key already present can still be re-bound when
  // the map is full.
  if (n >= KEY_MAP_CAPACITY) return 1;
  AppendKey(cfg, static_cast<uint32_t>(key), action);
  return 0;
}

int SetConfigString(Configuration& cfg, uint32_t& field, std::string_view text) {
  // Compaction fixes the record's string fields only, so nothing else may
  // hold an offset into the area.
  auto* base = reinterpret_cast<char*>(&cfg.rec);
  auto* at = reinterpret_cast<char*>(&field);
  // The field is turned into an offset from the start of the record, so it has to be a member of
  // this very cfg.rec; a variable elsewhere, or in another Configuration, is refused.
  if (at < base || at + sizeof field > base + sizeof cfg.rec) return 1;
  return SetStringField(cfg, static_cast<size_t>(at - base), text);
}

int ParseConfigLine(std::string_view line, Configuration& cfg, bool skipping, std::string& message) {
  // Two NULs behind the text: the value scan may start one past the name's end.
  std::string text(line);
  text.append(2, '\0');
  size_t i = 0;
  while (text[i] == ' ' || text[i] == '\t') ++i;
  size_t start = i;
  while (text[i] != '\0' && !std::strchr(" ;=\t", text[i])) ++i;
  std::string_view name(text.data() + start, i - start);
  // Blank lines end here, and so do comment lines, since a semicolon in front stops the name
  // before it begins.
  if (name.empty()) return 0;

  // Headers are examined even while skipping; otherwise a skipped section could never end. The
  // results -128 and -64 are the negated section bits 0x80 and 0x40.
  if (name[0] == '[') {
    if (name.size() >= 2 && name.back() == ']') {
      std::string_view section = name.substr(1, name.size() - 2);
      if (EqualNoCase(section, "Primary")) return -128;
      if (EqualNoCase(section, "Secondary")) return -64;
    }
    message = "Invalid section name";
    return 1;
  }
  // Leaving before the look-up means that mistakes inside a skipped section are not reported.
  if (skipping) return 0;

  const Directive* d = FindDirective(name);
  if (!d) {
    message = "Invalid item name";
    return 1;
  }
  if (d->type == DT_ACTION) return ApplyDirective(*d, {}, cfg, message);
  // The character that ended the name is stepped over; TakeValue skips further blanks, tabs and
  // equal signs. From "History = 2048" it gets "= 2048" and returns "2048".
  std::string_view value = TakeValue(std::string_view(text).substr(i + 1), d->type);
  // A directive without a value keeps its current setting and is no error. This also guarantees
  // ApplyDirective a first character to look at.
  if (value.empty()) return 0;
  return ApplyDirective(*d, value, cfg, message);
}

int ReadConfigFile(std::string_view fileName, Configuration& cfg, uint32_t skipMask, bool likelyMissing) {
  // Every shell looks for files that are mostly not there: one look-up says so.
  if (platform::ResolvedFile(fileName, likelyMissing).Missing()) return -1;
  if (platform::IsDirectoryName(fileName)) return -1;
  uint32_t error = 0;
  int handle = platform::OpenFile(fileName, platform::OPEN_READ, error);
  if (handle < 0) return -1;
  // From here on the reader owns the handle and closes it on return.
  LineReader reader(handle);
  // Lines before the first header belong to section 0, which no mask can match, so they apply to
  // every shell. With a skipMask of 0x40, lines are ignored from [Secondary] until a [Primary]
  // header.
  uint32_t section = 0, seen = 0;
  std::string line, message;
  for (int number = 1; reader.Next(line); ++number) {
    int r = ParseConfigLine(line, cfg, (section & skipMask) != 0, message);
    // An error does not stop the reading; the remaining lines still apply. PauseOnError comes from
    // the record being filled, so a line that sets it takes effect for errors further down.
    if (r == 1) {
      FormatToStdout("Error on line %d of %s:\n  %s\n", {number, fileName, message});
      // Without a terminal there is nobody to wait for.
      if (cfg.rec.PauseOnError && platform::IsConsole(0)) PauseForKey();
    } else if (r < 0) {
      section = static_cast<uint32_t>(-r);
      seen |= section;
    }
  }
  // Skipped sections are recorded too. LoadSecondaryConfiguration depends on this to learn that
  // the file has a Secondary section.
  cfg.rec.sectionsSeen = seen;
  return 0;
}

KeyCode ParseKeyName(std::string_view text) {
  if (text.empty()) return -1;
  // "@" marks an extended key, whose codes start at 0x100: "@59" is 0x13B, the same code as "F1".
  if (text[0] == '@') {
    uint32_t n;
    if (!ParseDecimal(text.substr(1), n) || n > 0xFF) return -1;
    return static_cast<KeyCode>(0x100 + n);
  }
  // One character is itself (so "5" is the digit); longer numbers are codes.
  if (text.size() == 1) return BaseKey(text, MOD_NONE);
  if (AllDigits(text)) {
    uint32_t n;
    if (!ParseDecimal(text, n) || n > 0xFF) return -1;
    return static_cast<KeyCode>(n);
  }
  static constexpr std::pair<const char*, Modifier> kModifiers[] = {
      {"Ctrl", MOD_CTRL}, {"Alt", MOD_ALT}, {"Shift", MOD_SHIFT}};
  for (const auto& [word, mod] : kModifiers) {
    std::string_view w(word);
    if (!StartsNoCase(text, w)) continue;
    std::string_view rest = text.substr(w.size());
    size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    // A hyphen is a separator only when something follows it. In "Ctrl -" it is the last character
    // and so the key itself, whereas "Ctrl-" has no key and fails below.
    if (i < rest.size() && rest[i] == '-' && i + 1 < rest.size()) {
      ++i;
      while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    }
    // With i still 0, neither blank nor hyphen separated the modifier from the rest, as in
    // "CtrlX".
    if (i == 0 || i >= rest.size()) return -1;
    return BaseKey(rest.substr(i), mod);
  }
  return BaseKey(text, MOD_NONE);
}

KeyCode TranslateKey(const Configuration& cfg, KeyCode key, uint32_t contextMask) {
  uint32_t n = cfg.rec.keyMapCount;
  if (n == 0 || key < 0) return key;
  uint32_t k = static_cast<uint32_t>(key);
  // Only the copy used for the search is folded to upper case; a key without a substitution is
  // returned exactly as it was typed.
  if (k >= 'a' && k <= 'z') k -= 32;
  for (uint32_t i = 0; i < n; ++i) {
    if (cfg.keyMap[i] != k) continue;
    uint32_t action = cfg.keyMap[n + i];
    // The entry must share a context bit with the caller. Tab is bound to 0x543, whose context
    // byte is 5: with KEYCTX_EDITOR (0x06) they share 4 and the result is 0x143, while with
    // KEYCTX_POPUP (0x0A) they share nothing and Tab stays 9.
    if (((action >> 8) & 0xFF & contextMask) == 0) continue;
    // Actions with this bit give no new code; the key itself is returned, marked with 0x8000.
    if (action & 0x8000) return key | 0x8000;
    return static_cast<KeyCode>(action & 0x1FF);
  }
  return key;
}

KeyCode TranslateKey(KeyCode key, uint32_t contextMask) { return TranslateKey(ShellConfig(), key, contextMask); }

void LoadSecondaryConfiguration() {
  Configuration& cfg = ShellConfig();
  if (cfg.rec.shellNumber == 0) return;
  if (cfg.rec.NextINIFile != CONFIG_UNSET) {
    // The name is copied into a string of its own because the view points into the string area,
    // which reading the file may rearrange.
    LoadConfigurationFile(std::string(cfg.String(cfg.rec.NextINIFile)));
  } else if (cfg.rec.configFileName != CONFIG_UNSET && (cfg.rec.sectionsSeen & 0x40)) {
    LoadConfigurationFile(std::string(cfg.String(cfg.rec.configFileName)));
  }
}

}  // namespace qora
