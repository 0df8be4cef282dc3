// Name-value lists: the block format shared by the environment, the alias
// list, the directory stack and the directory history. A block is a run of
// NUL-terminated "name=value" strings ended by an empty string.
//
// The list code does not own the block: the caller supplies its base, its
// committed size and a growth callback, so the same code serves a private
// buffer and a shared-memory object (whose base must not move).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qora {

enum class ListKind {
  Environment,  // names upper-cased when stored, end at the first '='
  Alias,        // names as typed, end at a blank, tab or '='; '*' marks an abbreviation
};

constexpr size_t LIST_PAGE = 4096;

class NameValueList {
 public:
  // Asked to commit `size` bytes (one page more than now); false when the
  // block cannot be extended. The block's contents must stay where they are.
  using Grow = std::function<bool(size_t size)>;
  // For a block other processes change too: a count that differs after
  // every change of theirs (odd while one is under way).
  using ChangeCount = std::function<uint32_t()>;

  NameValueList(char* base, size_t committed, ListKind kind, Grow grow, ChangeCount changes = {});

  // The value of the first entry matching `name` (which ends at its end or
  // at '='), or null. Valid until the next change to the list.
  const char* FindEntry(std::string_view name) const;
  // Adds, replaces or (empty value) deletes an entry. `text` is "name=value"
  // (aliases also "name value") and is edited in place. Returns 0, or the
  // error result after the message was shown; on error the list is unchanged.
  int SetEntry(std::string& text);

  // The entry after `entry` (an empty string is not stepped over).
  static const char* NextEntry(const char* entry);
  // The terminating empty string.
  const char* ListEnd() const;
  // Bytes in use, the terminating empty string included.
  size_t UsedSize() const;
  bool Empty() const { return base_[0] == '\0'; }
  // Empties the list.
  void Clear();
  // Replaces the whole list by a saved block (its format as SaveBlock gives
  // it). Returns 0, or the error result when it does not fit.
  int Replace(std::string_view block);
  // The whole block, the terminating empty string included.
  std::string SaveBlock() const;

  char* Base() const { return base_; }
  size_t Committed() const { return committed_; }
  ListKind Kind() const { return kind_; }

 private:
  // Start of the matching entry and its value, or null.
  char* FindEntryStart(std::string_view name, char** value) const;
  // The entry at `e` matches `name`; `value` gets the start of its value.
  bool Matches(const char* e, std::string_view name, char** value) const;
  void BuildIndex() const;
  bool IndexCurrent() const;
  void AddToIndex(size_t entry) const;
  // Commits pages until `size` bytes fit with 4 to spare (the growth rule).
  bool CommitFor(size_t size);
  // Makes room for `need` more bytes after the end.
  bool Reserve(size_t need);

  char* base_;
  size_t committed_;
  ListKind kind_;
  Grow grow_;
  ChangeCount changes_;

  // An index over the block, so that a look-up does not grow with the list.
  // Names of plain ASCII are hashed; the others (abbreviation marks, bytes
  // above 127, whose case rules are not ASCII's) are few and are compared
  // one by one at every look-up. The block stays the only record: the index
  // holds offsets into it and is rebuilt whenever it may be stale.
  mutable bool indexed_ = false;
  mutable uint32_t indexedAt_ = 0;       // the change count it was built at
  mutable std::vector<uint32_t> offsets_;  // every entry, in block order
  mutable std::vector<uint32_t> others_;   // entries (indexes into offsets_) not hashed
  struct Slot {
    int32_t entry = -1;  // index into offsets_, or -1
    uint32_t hash = 0;
  };
  mutable std::vector<Slot> slots_;        // open addressing
  mutable size_t hashed_ = 0;
  mutable size_t controlNamed_ = 0;        // entries whose name starts with a control character
  mutable uint32_t end_ = 0;               // offset of the terminating empty string
  // Look-ups answered by a plain scan before the index is first built: a
  // shell that runs one command asks a few names, which costs less than
  // hashing every entry.
  mutable uint32_t scans_ = 0;
};

}  // namespace qora
