// The Reg* functions over the current user's registry in memory: what a query gives back,
// what a write makes, names without letter case, handles and their access.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/api.h"
#include "platform/memory_registry.h"
#include "platform/sim/machine.h"
#include "platform/sim/sim_registry.h"

namespace {

using platform::RegistryValue;
using platform::StringValue;

// Spelled in mixed case: the tests open it under other spellings and expect this one, the spelling
// it was created with, to be reported back.
constexpr const char* kKey = "Software\\Tarsel\\Test";

class RegistryFunctionsTest : public ::testing::Test {
 protected:
  // The caller owns the handle and closes it. EXPECT is used because GoogleTest's ASSERT macros
  // need a function that returns void; a failed open therefore goes on with a null handle.
  HKEY Open(const std::string& path, REGSAM access = KEY_READ | KEY_WRITE) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, access, &key), ERROR_SUCCESS) << path;
    return key;
  }
  HKEY Create(const std::string& path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                              disposition),
              ERROR_SUCCESS);
    return key;
  }
  // The size passed includes the NUL that c_str() guarantees, so "a:1" is stored as 4 bytes. The
  // status is returned unchecked, since some tests expect the write to be refused.
  static LSTATUS SetText(HKEY key, const char* name, const std::string& text, DWORD type = REG_SZ) {
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  }

  sim::Machine machine;
  // Initialised from machine, so it has to stay declared after it.
  sim::SimRegistry& registry = machine.registry();
};

// The size comes back as the bytes the value needs, 6 for "hello", both on success and when the
// buffer is too short. A short buffer gets nothing at all, not a cut text, but the type is still
// given. A missing value leaves size, type and buffer as they were.
TEST_F(RegistryFunctionsTest, AQueryFillsTheBufferAndSizeOrSaysHowMuchIsNeeded) {
  registry.PutString(kKey, "Text", "hello");  // 6 bytes with the NUL
  HKEY key = Open(kKey);
  struct Case {
    const char* what;
    const char* name;
    bool buffer;
    DWORD offered;
    LSTATUS status;
    DWORD sizeAfter;
    std::string bufferAfter;  // of 8 bytes filled with '#'
    DWORD typeAfter;
  };
  const Case cases[] = {
      {"room to spare", "Text", true, 8, ERROR_SUCCESS, 6, std::string("hello\0", 6) + "##", REG_SZ},
      {"an exact fit", "Text", true, 6, ERROR_SUCCESS, 6, std::string("hello\0", 6) + "##", REG_SZ},
      {"one byte short", "Text", true, 5, ERROR_MORE_DATA, 6, "########", REG_SZ},
      {"no buffer: the size", "Text", false, 0, ERROR_SUCCESS, 6, "########", REG_SZ},
      {"missing", "Nothing", true, 8, ERROR_FILE_NOT_FOUND, 8, "########", 77},
      {"name in other case", "tEXT", true, 8, ERROR_SUCCESS, 6, std::string("hello\0", 6) + "##", REG_SZ},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    DWORD size = c.offered;
    // A starting mark: the case of the missing value expects 77 back, which shows that the query
    // did not touch the type.
    DWORD type = 77;
    EXPECT_EQ(
        RegQueryValueExA(key, c.name, nullptr, &type, c.buffer ? reinterpret_cast<LPBYTE>(buffer) : nullptr, &size),
        c.status);
    EXPECT_EQ(size, c.sizeAfter);
    // Built with an explicit length so that the bytes after the NUL are compared too. The buffer
    // really has 8 bytes even where 5 or 6 are offered, so a write past the offered size would
    // show as a lost '#'.
    EXPECT_EQ(std::string(buffer, 8), c.bufferAfter);
    EXPECT_EQ(type, c.typeAfter);
  }
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryFunctionsTest, AWriteCreatesOrReplacesTheValueWithItsTypeAndBytes) {
  HKEY key = Create(kKey);
  EXPECT_EQ(SetText(key, "Proxy", "a:1"), ERROR_SUCCESS);
  EXPECT_EQ(registry.Get(kKey, "Proxy"), StringValue("a:1"));
  // Replaced under another spelling, with another type: one value, first spelling kept.
  const BYTE number[4] = {2, 0, 0, 0};
  EXPECT_EQ(RegSetValueExA(key, "PROXY", 0, REG_DWORD, number, 4), ERROR_SUCCESS);
  EXPECT_EQ(registry.Get(kKey, "proxy"), (RegistryValue{REG_DWORD, {2, 0, 0, 0}}));
  auto keys = registry.contents().Export();
  // keys.back() relies on the key made in this test being the last one exported. One value there
  // proves that "PROXY" replaced "Proxy" and did not stand beside it.
  ASSERT_EQ(keys.back().values.size(), 1u);
  EXPECT_EQ(keys.back().values[0].first, "Proxy");
  // An empty text is its NUL alone; the count given is what is stored.
  EXPECT_EQ(SetText(key, "Empty", ""), ERROR_SUCCESS);
  EXPECT_EQ(registry.Get(kKey, "Empty"), (RegistryValue{REG_SZ, {0}}));
  // 3 bytes of "abcdef" are stored with no NUL added, so a reader cannot count on a stored text
  // being terminated.
  EXPECT_EQ(RegSetValueExA(key, "Cut", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcdef"), 3), ERROR_SUCCESS);
  EXPECT_EQ(registry.Get(kKey, "Cut"), (RegistryValue{REG_SZ, {'a', 'b', 'c'}}));
  RegCloseKey(key);
}

TEST_F(RegistryFunctionsTest, KeysAreFoundWithoutCaseAndCreatedWithTheKeysAboveThem) {
  HKEY key = nullptr;
  // Opening does not create: the key is still missing here, and the Create after it reports 1 for
  // a new key.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  DWORD disposition = 0;
  key = Create(kKey, &disposition);
  EXPECT_EQ(disposition, 1u);  // created
  EXPECT_TRUE(registry.HasKey("Software\\Tarsel"));
  RegCloseKey(key);
  key = Create("SOFTWARE\\tarsel\\TEST", &disposition);
  EXPECT_EQ(disposition, 2u);  // opened
  // The handle was obtained through another spelling, yet its path is the one given at creation.
  EXPECT_EQ(registry.contents().PathOfHandle(key), kKey);
  RegCloseKey(key);
  // A key opened below an open key.
  HKEY parent = Open("software");
  HKEY child = nullptr;
  EXPECT_EQ(RegOpenKeyExA(parent, "Tarsel\\Test", 0, KEY_READ, &child), ERROR_SUCCESS);
  EXPECT_EQ(registry.contents().PathOfHandle(child), kKey);
  RegCloseKey(child);
  RegCloseKey(parent);
}

// Rights belong to the handle and not to the key: two handles are open on the same key at once,
// and each is refused what the other may do. Removing a value counts as writing.
TEST_F(RegistryFunctionsTest, AHandleDoesOnlyWhatItWasOpenedFor) {
  registry.PutString(kKey, "Text", "x");
  HKEY readOnly = Open(kKey, KEY_READ);
  HKEY writeOnly = Open(kKey, KEY_WRITE);
  char buffer[8];
  DWORD size = sizeof buffer;
  EXPECT_EQ(SetText(readOnly, "Text", "changed"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(readOnly, "Text"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueExA(writeOnly, "Text", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueExA(readOnly, "Text", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(registry.GetString(kKey, "Text"), "x");
  RegCloseKey(readOnly);
  RegCloseKey(writeOnly);
}

TEST_F(RegistryFunctionsTest, HandlesAndRoots) {
  HKEY key = Open(sim::kInternetSettingsPath);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle is refused at a second close and at a write, so a handle closed twice shows up
  // as an error.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetText(key, "After", "close"), ERROR_INVALID_HANDLE);
  // The current user's root is the only one.
  const HKEY localMachine = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));
  HKEY other = nullptr;
  EXPECT_EQ(RegOpenKeyExA(localMachine, "Software", 0, KEY_READ, &other), ERROR_INVALID_HANDLE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(registry.OpenHandleCount(), 0u);
}

TEST_F(RegistryFunctionsTest, DeletingValuesAndKeys) {
  registry.PutString(kKey, "Text", "x");
  registry.CreateKey(std::string(kKey) + "\\Below");
  HKEY key = Open(kKey);
  EXPECT_EQ(RegDeleteValueA(key, "TEXT"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "Text"), ERROR_FILE_NOT_FOUND);
  // A key with keys below it stays, as on the platform.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tarsel"), ERROR_ACCESS_DENIED);
  // Removed through the open handle of its parent. "Below" has to go first, as kKey could not be
  // deleted with a key under it.
  EXPECT_EQ(RegDeleteKeyA(key, "Below"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, kKey), ERROR_SUCCESS);
  EXPECT_FALSE(registry.HasKey(kKey));
  EXPECT_TRUE(registry.HasKey("Software\\Tarsel"));
  // The handle of a deleted key reaches nothing any more.
  EXPECT_NE(SetText(key, "Text", "y"), ERROR_SUCCESS);
  // The write through the stale handle must not bring the deleted key back. The handle itself
  // still has to be closed, and that succeeds.
  EXPECT_FALSE(registry.HasKey(kKey));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, kKey), ERROR_FILE_NOT_FOUND);
}

TEST(MemoryRegistry, ADeepKeyIsExportedOnceNotOncePerLevel) {
  // Listed once per level, a key nested a few thousand levels deep in a hand-edited store would
  // be written as millions of characters of key paths, and the store would hang on each write.
  std::string path = "Deep";
  for (int level = 0; level < 3000; ++level) path += "\\k";
  platform::MemoryRegistry registry;
  registry.PutValue(path, "Leaf", platform::DwordValue(1));
  // "Side" hangs one level below "Deep", beside the long chain of "k". Export lists a key that has
  // values or has no key below it, and the levels between are implied by the paths. That leaves
  // two entries, with "k" before "Side" since letter case does not count in the order.
  registry.CreateKey("Deep\\k\\Side");
  const auto keys = registry.Export();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].path, path);
  EXPECT_EQ(keys[1].path, "Deep\\k\\Side");
}

TEST(MemoryRegistry, AKeyOfManyValuesFindsEachByItsNameWithoutCaseAlsoAfterRemovals) {
  platform::MemoryRegistry registry;
  constexpr int kCount = 5000;
  for (int i = 0; i < kCount; ++i) registry.PutValue("Many", "Value" + std::to_string(i), platform::DwordValue(i));
  // Written again under another case: the first name and place stay, the last value counts.
  registry.PutValue("Many", "VALUE7", platform::DwordValue(70));
  // Takes out the numbers divisible by 3 under a third spelling: 0, 3, up to 4998, which is (5000
  // + 2) / 3 = 1667 values, so 3333 stay. 7 is not among them, so the rewritten value can still be
  // checked.
  for (int i = 0; i < kCount; i += 3) ASSERT_TRUE(registry.RemoveValue("many", "vAlUe" + std::to_string(i)));
  EXPECT_FALSE(registry.RemoveValue("Many", "Value0"));
  for (int i = 0; i < kCount; ++i) {
    const auto value = registry.FindValue("Many", "value" + std::to_string(i));
    if (i % 3 == 0) {
      EXPECT_FALSE(value) << i;
    } else {
      ASSERT_TRUE(value) << i;
      EXPECT_EQ(*value, platform::DwordValue(i == 7 ? 70 : i)) << i;
    }
  }
  const auto keys = registry.Export();
  ASSERT_EQ(keys.size(), 1u);
  ASSERT_EQ(keys[0].values.size(), static_cast<std::size_t>(kCount - (kCount + 2) / 3));
  EXPECT_EQ(keys[0].values[0].first, "Value1");
  // With 0, 3 and 6 gone the list begins 1, 2, 4, 5, 7, so index 4 is Value7. It kept its first
  // name and its place although it was last written as VALUE7.
  EXPECT_EQ(keys[0].values[4].first, "Value7");

  // Taken over by a moving import, with the same merge of a name written twice.
  platform::MemoryRegistry moved;
  std::vector<platform::RegistryKeyContents> twice = {
      {"K", {{"a", platform::DwordValue(1)}, {"B", platform::DwordValue(2)}}},
      {"k", {{"A", platform::DwordValue(3)}, {"c", platform::DwordValue(4)}}}};
  platform::MemoryRegistry copied;
  // Copied before the move, which may leave the vector empty. "K" and "k" are one key: "A"
  // overwrites the number of "a" but not its name, "B" stays, and "c" is added at the end.
  copied.Import(twice);
  moved.Import(std::move(twice));
  const std::vector<platform::RegistryKeyContents> merged = {
      {"K", {{"a", platform::DwordValue(3)}, {"B", platform::DwordValue(2)}, {"c", platform::DwordValue(4)}}}};
  EXPECT_EQ(moved.Export(), merged);
  EXPECT_EQ(copied.Export(), merged);
}

// Keys are exported in order of their paths, the root's empty path first, while values keep the
// order they were put in: "Second" stays before "First".
TEST(MemoryRegistry, ExportAndImportKeepEveryKeyAndValueInOrder) {
  platform::MemoryRegistry registry;
  registry.PutValue("b\\Inner", "Second", StringValue("2"));
  registry.PutValue("b\\Inner", "First", StringValue("1"));
  registry.CreateKey("A\\Empty");
  registry.PutValue("", "AtRoot", platform::DwordValue(3));
  // "A" and "b" are implied by the paths below them.
  const std::vector<platform::RegistryKeyContents> expected = {
      {"", {{"AtRoot", platform::DwordValue(3)}}},
      {"A\\Empty", {}},
      {"b\\Inner", {{"Second", StringValue("2")}, {"First", StringValue("1")}}},
  };
  EXPECT_EQ(registry.Export(), expected);

  platform::MemoryRegistry copy;
  HKEY key = nullptr;
  // Creates the key under another spelling before the import. The export afterwards equals the
  // imported list, "b\\Inner" included, so the import replaces the old contents and their
  // spelling, while the handle opened here goes on working.
  ASSERT_EQ(copy.OpenKey(HKEY_CURRENT_USER, "B\\inner", KEY_READ, true, &key), ERROR_SUCCESS);
  const auto before = copy.Generation();
  copy.Import(expected);
  EXPECT_GT(copy.Generation(), before);
  EXPECT_EQ(copy.Export(), expected);
  EXPECT_TRUE(copy.KeyExists("A"));
  EXPECT_TRUE(copy.KeyExists("B"));
  // An open handle finds its key again by path after the import.
  char buffer[4];
  DWORD size = sizeof buffer;
  EXPECT_EQ(copy.QueryValue(key, "first", nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buffer, "1");
  // Opening and closing change nothing stored.
  const auto stored = copy.Generation();
  copy.CloseKey(key);
  EXPECT_EQ(copy.Generation(), stored);
}

}  // namespace
