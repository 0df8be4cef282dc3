// The environment and alias blocks, and the services the rest of the shell
// reaches them through.
#include "lists/lists.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/errors.h"
#include "core/seams.h"
#include "core/syntax.h"
#include "core/types.h"
#include "lists/shared.h"
#include "platform/layout.h"
#include "platform/sharedmem.h"
#include "platform/process.h"

namespace qora {

namespace {

// A private block with its whole maximum allocated at once, so that values
// handed out stay where they are when the list grows.
struct PrivateBlock {
  // Reserved at the largest size; only the pages in use are ever touched.
  std::optional<platform::ZeroedMemory> memory;
  char* bytes;
  size_t size;
  std::unique_ptr<NameValueList> list;
  PrivateBlock(const PrivateBlock&) = delete;
  PrivateBlock& operator=(const PrivateBlock&) = delete;

  // `fixed`: zeroed memory of `maximum` bytes to use instead of reserving it.
  PrivateBlock(size_t maximum, size_t committed, ListKind kind, std::string_view image = {}, char* fixed = nullptr)
      : bytes(fixed), size(maximum) {
    if (!bytes) bytes = memory.emplace(maximum).Data();
    std::copy(image.begin(), image.end(), bytes);
    list = std::make_unique<NameValueList>(bytes, committed, kind, [this](size_t n) { return n <= size; });
  }
};

size_t RoundUpToPage(size_t n) { return (n + LIST_PAGE - 1) / LIST_PAGE * LIST_PAGE; }

// The environment's maximum: the 64 KB block of the original platform, or
// more when the host environment already needs it.
constexpr size_t kEnvironmentMaximum = 65536;

// Memory for the usual environment, reserved with the program; its pages are
// touched only as it grows.
QORA_LARGE_BUFFER char g_environmentMemory[kEnvironmentMaximum];
// The empty alias list's: only its first bytes are ever read (nothing is
// written to it), so it needs no page of its own.
char g_noAliasesMemory[16];

// Made when first used and kept to the process's end, which frees them at once.
PrivateBlock* g_environmentBlock = nullptr;
NameValueList* g_environment = nullptr;
PrivateBlock* g_aliasBlock = nullptr;
NameValueList* g_noAliases = nullptr;

NameValueList& MakeEnvironment() {
  const std::string image = platform::HostEnvironmentBlock();
  const size_t committed = std::max(LIST_PAGE, RoundUpToPage(image.size() + 5));
  const size_t maximum = std::max(kEnvironmentMaximum, committed + 4 * LIST_PAGE);
  g_environmentBlock = new PrivateBlock(maximum, committed, ListKind::Environment, image,
                                        maximum == kEnvironmentMaximum ? g_environmentMemory : nullptr);
  g_environment = g_environmentBlock->list.get();
  return *g_environment;
}

PrivateBlock& AliasBlock() {
  // Reserved sizes are whole pages, so the last page of 32767 bytes is there.
  if (!g_aliasBlock) g_aliasBlock = new PrivateBlock(RoundUpToPage(ALIAS_LIST_RESERVED), LIST_PAGE, ListKind::Alias);
  return *g_aliasBlock;
}

// What a shell without an alias list reads until its first change makes one
// (every change goes through ChangeList, never to this).
NameValueList& NoAliases() {
  if (!g_noAliases)
    g_noAliases = new NameValueList(g_noAliasesMemory, sizeof g_noAliasesMemory, ListKind::Alias, {});
  return *g_noAliases;
}

// The list alias changes go to: the shared one, else the private block.
NameValueList& AliasListForChange() {
  if (NameValueList* shared = SharedAliasList()) return *shared;
  return *AliasBlock().list;
}

}  // namespace

NameValueList& Environment() { return g_environment ? *g_environment : MakeEnvironment(); }
NameValueList& AliasList() {
  if (NameValueList* shared = SharedAliasList()) return *shared;
  return g_aliasBlock ? *g_aliasBlock->list : NoAliases();
}

AliasChange::AliasChange()
    : change_(std::make_unique<SharedListChange>(SharedAliasListForChange() ? SharedAliasMemory() : nullptr,
                                                 SharedListChange::FAIL_WITHOUT)) {}
AliasChange::~AliasChange() = default;

int AliasChange::Refused() const {
  // The semaphore stayed taken for 10 seconds: the change is not made.
  return change_->Allowed() ? 0 : ReportError(change_->Error());
}

namespace {
// A change to a list, under the alias list's change rules when it is that list.
// An alias change goes to the list as it is once the change holds it (a
// shell that had none until now has made it).
template <typename Change>
int ChangeList(NameValueList& list, Change change) {
  if (list.Kind() != ListKind::Alias) return change(list);
  const bool shells = &list == &NoAliases() || (g_aliasBlock && &list == g_aliasBlock->list.get()) ||
                      &list == SharedAliasList();
  AliasChange guard;
  if (int r = guard.Refused()) return r;
  return change(shells ? AliasListForChange() : list);
}
}  // namespace

int SetListEntry(NameValueList& list, std::string& text) {
  return ChangeList(list, [&](NameValueList& l) { return l.SetEntry(text); });
}

int ClearList(NameValueList& list) {
  return ChangeList(list, [&](NameValueList& l) {
    l.Clear();
    return 0;
  });
}

bool GetEnvironmentValue(std::string_view name, std::string& value) {
  const char* v = Environment().FindEntry(name);
  if (!v) return false;
  value = v;
  return true;
}

int SetEnvironmentValue(std::string_view name, std::string_view value) {
  std::string text(name);
  text += '=';
  text += value;
  return Environment().SetEntry(text);
}

int RemoveEnvironmentValue(std::string_view name) {
  std::string text(name);
  text += '=';
  return Environment().SetEntry(text);
}

void ForEachEnvironmentEntry(bool (*visit)(std::string_view entry, void* ctx), void* ctx) {
  // A snapshot: the visitor may change the environment.
  std::string block = Environment().SaveBlock();
  for (const char* e = block.c_str(); *e; e = NameValueList::NextEntry(e))
    if (!visit(e, ctx)) break;
}

std::string_view EnvironmentBlockView() {
  const NameValueList& env = Environment();
  return std::string_view(env.Base(), env.UsedSize());
}

bool SplitSwitchesAndNames(int argc, char** argv, std::string_view letters, uint32_t& mask,
                           std::vector<std::string>& names) {
  mask = 0;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == SwitchChar()) {
      int64_t bits = SwitchBits(argv[i], letters);
      if (bits < 0) return false;
      mask |= static_cast<uint32_t>(bits);
    } else {
      names.emplace_back(argv[i]);
    }
  }
  return true;
}

void ForEachAliasEntry(bool (*visit)(std::string_view entry, void* ctx), void* ctx) {
  // A snapshot: other shells may change a shared list meanwhile.
  std::string block = AliasList().SaveBlock();
  for (const char* e = block.c_str(); *e; e = NameValueList::NextEntry(e))
    if (!visit(e, ctx)) break;
}

std::string AliasListBlock() {
  platform::SharedMemory* shared = SharedAliasList() ? SharedAliasMemory() : nullptr;
  if (!shared) return AliasList().SaveBlock();
  std::string block = shared->StableCopy();
  // Up to the terminating empty string: the start, or two NULs in a row.
  if (block.empty() || block[0] == '\0') return std::string(1, '\0');
  size_t end = block.find(std::string_view("\0\0", 2));
  if (end == std::string::npos) block.append(2, '\0');
  else block.resize(end + 2);
  return block;
}

bool GetAliasValue(std::string_view name, std::string& value) {
  std::string block = AliasListBlock();
  const NameValueList copy(block.data(), block.size(), ListKind::Alias, {});
  const char* v = copy.FindEntry(name);
  if (!v) return false;
  value = v;
  return true;
}

std::string SaveListBlock(int which) { return which == 0 ? Environment().SaveBlock() : AliasListBlock(); }

void RestoreListBlock(int which, const std::string& block) {
  NameValueList& list = which == 0 ? Environment() : AliasList();
  ChangeList(list, [&](NameValueList& l) { return l.Replace(block); });
}

}  // namespace qora
