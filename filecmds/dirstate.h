// The directory stack (PUSHD, POPD, DIRS), the directory history (the
// directories left by CD, CDD and PUSHD, offered by the line editor's
// directory window) and the previous directory of "CD -".
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qora {

// A list of directory names in the name-value block form: NUL-terminated
// strings, oldest first, ended by an empty string, in at most 255 bytes.
class DirNameList {
 public:
  static constexpr size_t CAPACITY = 255;

  // Appends a name, first forgetting the oldest names until it fits.
  void Push(std::string_view name);
  // The newest name; the list must not be empty.
  std::string Newest() const;
  void DropNewest();
  // Removes the name at `index` (oldest first); nothing when there is none.
  void Remove(size_t index);
  void Clear() { block_.assign(1, '\0'); }
  bool Empty() const { return block_.size() <= 1; }
  std::vector<std::string> Entries() const;
  // The whole block, its terminating empty string included.
  const std::string& Block() const { return block_; }

 private:
  std::string block_ = std::string(1, '\0');
};

extern DirNameList DirStack;
extern DirNameList DirHistory;
// The directory that was current before the last change.
extern std::string LastDir;

// Modes of ChangeDir.
constexpr int CHDIR_PLAIN = 0;
constexpr int CHDIR_POPD = 1;     // "-" accepted, no history entry
constexpr int CHDIR_HISTORY = 2;  // "-" accepted, the directory left is recorded

// Changes the directory (and with `changeDrive` the current drive) to
// `name`, searching _CDPATH or CDPATH for a relative name. Returns 0, or 2
// after the message.
int ChangeDir(std::string_view name, bool changeDrive, int mode);

}  // namespace qora
