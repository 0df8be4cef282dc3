// The configuration record, its directive table, the configuration file
// reader and the key map.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/types.h"

namespace qora {

constexpr uint32_t CONFIG_UNSET = 0xFFFF;       // string/path offset or window number unset
constexpr uint32_t CONFIG_SIGNATURE = 0x4D4D;
constexpr uint32_t STRING_AREA_SIZE = 1024;
constexpr uint32_t KEY_MAP_CAPACITY = 64;

#pragma pack(push, 1)
// Copied byte for byte between shells: the layout is fixed at 169 bytes.
struct ConfigRecord {
  uint32_t stringArea;        // re-set after a copy between processes
  uint32_t stringCapacity;    // 1024
  uint32_t stringUsed;
  uint32_t keyMap;            // re-set after a copy
  uint32_t keyMapCapacity;    // 64
  uint32_t keyMapCount;
  uint32_t sectionsSeen;      // 0x80 Primary, 0x40 Secondary
  uint32_t QStartPath;        // string offsets
  uint32_t LogName;
  uint32_t NextINIFile;
  uint32_t configFileName;    // the blank-named directive
  uint32_t reserved1;
  uint32_t BeepLength, BeepFreq, CursorOver, CursorIns, DescriptionMax;
  uint32_t ColorDir;
  uint32_t reserved2;
  uint32_t HistMin, History;
  uint32_t HistWinColor;
  uint32_t HistWinHeight, HistWinLeft, HistWinTop, HistWinWidth;
  uint32_t ListColors;
  uint32_t ScreenRows;
  uint32_t StdColors;
  uint32_t Debug;
  uint32_t reserved3;         // cleared by /K
  uint32_t shellNumber;
  uint8_t AmPm, BatchEcho, EditMode;
  uint8_t reserved4;
  uint8_t LineIn, NoClobber, PauseOnError, UpperCase;
  uint8_t CommandSep, EscapeChar, ParameterChar;
  uint8_t bootDrive;
  uint8_t logActive;
  uint8_t switchChar;
  uint32_t HelpBook;
  uint32_t WindowCol, WindowHeight, WindowRow, WindowWidth;
  uint8_t WindowState, LocalAliases, LocalHistory;
  uint32_t signature;
};
#pragma pack(pop)
static_assert(sizeof(ConfigRecord) == 169, "configuration record layout");

// The record together with its string area and key map (two columns: the
// key codes of all entries, then their action codes).
struct Configuration {
  ConfigRecord rec{};
  char strings[STRING_AREA_SIZE]{};
  uint32_t keyMap[KEY_MAP_CAPACITY * 2]{};

  // The string of a string/path field, empty when unset.
  std::string_view String(uint32_t offset) const;
  uint32_t KeyAt(uint32_t i) const { return keyMap[i]; }
  uint32_t ActionAt(uint32_t i) const { return keyMap[rec.keyMapCount + i]; }
};

// This shell's configuration.
extern Configuration g_shellConfiguration;
inline Configuration& ShellConfig() { return g_shellConfiguration; }
// Shorthand for the record, read at each use.
inline ConfigRecord& Config() { return ShellConfig().rec; }

// Directive types.
enum DirectiveType : uint8_t {
  DT_SMALL = 0, DT_CHAR = 1, DT_NUMBER = 2, DT_CHOICE = 3, DT_COLOR = 4,
  DT_KEY = 5, DT_STRING = 6, DT_PATH = 7, DT_ACTION = 8
};

// Held without pointers, so the table needs no relocation when the program
// is loaded and stays in read-only memory.
struct Directive {
  char name[16];
  DirectiveType type;
  uint32_t deflt;             // default value, or the action code of a key directive
  uint32_t min, max;          // range (min > max: none)
  uint8_t choiceSet;          // for choices, its words: DirectiveChoices
  size_t offset;              // field offset in ConfigRecord (unused for key/action)
  bool checkPath;             // path directives: must name an existing directory
};
// The words of a choice directive, "No/Yes" and the like.
const char* DirectiveChoices(const Directive& d);

constexpr int DIRECTIVE_COUNT = 82;
extern const Directive Directives[DIRECTIVE_COUNT];

// Numbers and colours get their defaults, strings 0xFFFF, characters and
// choices their default bytes.
void SetDefaultConfiguration(ConfigRecord& rec);
// A fresh record: defaults, signature, empty string area, the three built-in
// key substitutions.
void InitConfiguration(Configuration& cfg);

// 0 when read (even with errors in it), -1 when it could not be opened.
// `likelyMissing`: mostly not there, so its directory's listing is asked first.
int ReadConfigFile(std::string_view fileName, Configuration& cfg, uint32_t skipMask, bool likelyMissing = false);
// 0 applied or ignored; -128/-64 section header; 1 with `message` set.
int ParseConfigLine(std::string_view line, Configuration& cfg, bool skipping, std::string& message);
// KeyCode or -1.
KeyCode ParseKeyName(std::string_view text);
// 0, or 1 when the string area is too small. `field` is one of the record's
// string or path fields; its old string is removed (the strings behind it
// move down) and the new one appended.
int SetConfigString(Configuration& cfg, uint32_t& field, std::string_view text);
// The key code the reader acts on, given the context mask.
KeyCode TranslateKey(KeyCode key, uint32_t contextMask);
KeyCode TranslateKey(const Configuration& cfg, KeyCode key, uint32_t contextMask);

// The directive of that name (any case), or null.
const Directive* FindDirective(std::string_view name);
// Binds `key` to `action` (a key already in the map is re-bound); 1 when
// the map is full.
int AddKeySubstitution(Configuration& cfg, KeyCode key, uint32_t action);
// A secondary shell, after inheriting its parent's record: re-reads
// NextINIFile, or the parent's file when it has a Secondary section.
void LoadSecondaryConfiguration();

// Context masks for TranslateKey.
constexpr uint32_t KEYCTX_EDITOR = 0x06;
constexpr uint32_t KEYCTX_POPUP = 0x0A;
constexpr uint32_t KEYCTX_LIST = 0x12;
constexpr uint32_t KEYCTX_SELECT = 0x02;

}  // namespace qora
