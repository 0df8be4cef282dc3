// The shell's two name-value lists: its environment (what child programs
// get) and the alias list.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lists/namevalue.h"

namespace qora {

constexpr size_t ALIAS_LIST_RESERVED = 32767;

// The environment block, made from the host environment on first use.
NameValueList& Environment();
// The alias list. Every change to it is made inside an AliasChange.
NameValueList& AliasList();
// The alias list's block (its format as SaveBlock gives it) as it stood
// between two changes, though another shell may be changing a shared list
// meanwhile: what readers that take no semaphore show.
std::string AliasListBlock();

class SharedListChange;

// Holds Ctrl+C and Ctrl+Break back and takes the alias semaphore while the
// alias list changes (the list may be shared with other shells).
class AliasChange {
 public:
  AliasChange();
  ~AliasChange();
  AliasChange(const AliasChange&) = delete;
  AliasChange& operator=(const AliasChange&) = delete;
  // 0 when the change may be made; else the error result, reported.
  int Refused() const;

 private:
  std::unique_ptr<SharedListChange> change_;
};

// SetEntry on a list, with the alias list's change rules applied.
int SetListEntry(NameValueList& list, std::string& text);
// Empties a list (UNSET *, UNALIAS *): 0 or the error result.
int ClearList(NameValueList& list);

// The arguments of a command that takes switches and names (UNSET, UNALIAS,
// ESET): switch bits by their letters' positions into `mask`, the other
// words into `names`; false at an unknown switch.
bool SplitSwitchesAndNames(int argc, char** argv, std::string_view letters, uint32_t& mask,
                           std::vector<std::string>& names);

}  // namespace qora
