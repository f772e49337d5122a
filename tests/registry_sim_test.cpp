// The simulated machine's registry: the log of calls a test reads back, and the failures it
// can ask for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/api.h"
#include "platform/sim/machine.h"
#include "platform/sim/sim_registry.h"

namespace {

using sim::RegistryOp;
using ::testing::ElementsAre;

constexpr const char* kSettings = sim::kInternetSettingsPath;
// A key of no special meaning, whose calls reach the registry as they are.
constexpr const char* kPlain = "Software\\Plain";

// GoogleTest builds this fixture anew for each test, so a test starts with a fresh machine, log
// and set of failures. The Reg functions take no machine argument, yet their calls show up in the
// log read through registry.
class SimRegistryTest : public ::testing::Test {
 protected:
  static LSTATUS SetText(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  }
  static LSTATUS SetNumber(HKEY key, const char* name, DWORD number) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  }

  // The machine must stay declared before the reference below, because members are initialised in
  // declaration order and registry() is called on it.
  sim::Machine machine;
  sim::SimRegistry& registry = machine.registry();
};

TEST_F(SimRegistryTest, ANewMachineHasTheInternetSettingsKeyEmpty) {
  EXPECT_TRUE(registry.HasKey(kSettings));
  // The path is asserted first, so the check on the values below cannot pass by looking at some
  // other key.
  ASSERT_EQ(registry.contents().Export().back().path, kSettings);
  EXPECT_TRUE(registry.contents().Export().back().values.empty());
}

TEST_F(SimRegistryTest, EveryCallIsLoggedWithItsArgumentsInOrder) {
  // This write goes past the log, which is why the expected lines begin with RegOpenKeyExA.
  registry.PutString(kPlain, "ProxyServer", "user:1");
  HKEY key = nullptr;
  // KEY_READ is 0x20019 and KEY_WRITE 0x20006; their union is the 0x2001F seen in the log.
  RegOpenKeyExA(HKEY_CURRENT_USER, kPlain, 0, KEY_READ | KEY_WRITE, &key);
  char buffer[500] = {};
  DWORD size = sizeof buffer;
  RegQueryValueExA(key, "ProxyServer", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size);
  // The first query stored 7 in size, so it is set again before the next call; the log shows the
  // size as passed in.
  size = 4;
  DWORD number = 0;
  RegQueryValueExA(key, "ProxyEnable", nullptr, nullptr, reinterpret_cast<LPBYTE>(&number), &size);
  SetText(key, "ProxyServer", "a \"quoted\" \\ text");
  SetNumber(key, "ProxyEnable", 1);
  RegDeleteValueA(key, "ProxyServer");
  RegCloseKey(key);
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Nothing");

  // A call through an opened handle is logged with the key's path in brackets, while a call on the
  // root shows HKEY_CURRENT_USER and the quoted subkey.
  const std::string at = "[" + std::string(kPlain) + "]";
  EXPECT_THAT(registry.lines(),
              ElementsAre("RegOpenKeyExA(HKEY_CURRENT_USER, \"Software\\\\Plain\", access 0x2001F) = 0, key 0x1000",
                          "RegQueryValueExA(" + at + ", \"ProxyServer\", buffer, size 500) = 0, REG_SZ, size 7",
                          "RegQueryValueExA(" + at + ", \"ProxyEnable\", buffer, size 4) = 2",
                          "RegSetValueExA(" + at + ", \"ProxyServer\", REG_SZ, \"a \\\"quoted\\\" \\\\ text\", 18) = 0",
                          "RegSetValueExA(" + at + ", \"ProxyEnable\", REG_DWORD, 1, 4) = 0",
                          "RegDeleteValueA(" + at + ", \"ProxyServer\") = 0", "RegCloseKey(" + at + ") = 0",
                          "RegDeleteKeyA(HKEY_CURRENT_USER, \"Software\\\\Nothing\") = 2"));
  // The same calls as records, and in the machine's journal among everything else.
  const auto& calls = registry.calls();
  // The count is asserted because the checks below index up to calls[7].
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].op, RegistryOp::OpenKey);
  EXPECT_EQ(calls[0].access, 0x2001Fu);
  EXPECT_EQ(calls[0].result, key);
  EXPECT_EQ(calls[1].op, RegistryOp::QueryValue);
  EXPECT_EQ(calls[1].keyPath, kPlain);
  EXPECT_TRUE(calls[1].withBuffer);
  EXPECT_EQ(calls[1].sizeIn, 500u);
  EXPECT_EQ(calls[1].sizeOut, 7u);
  EXPECT_EQ(calls[1].data, (std::vector<BYTE>{'u', 's', 'e', 'r', ':', '1', 0}));
  EXPECT_EQ(calls[2].status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(calls[4].data, (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(calls[7].keyPath, "Software\\Nothing");
  // The path matches without regard to case. Seven of the eight calls concern this key; the delete
  // of Software\Nothing is left out.
  EXPECT_EQ(registry.CallsOn("software\\plain").size(), 7u);
  int inJournal = 0;
  // rfind with position 0 matches just at the start of the line, so this counts journal lines with
  // that prefix.
  for (const auto& line : machine.journal) inJournal += line.rfind("registry: Reg", 0) == 0 ? 1 : 0;
  EXPECT_EQ(inJournal, 8);
}

TEST_F(SimRegistryTest, TheTestsOwnReadsAndWritesAreNotLogged) {
  registry.PutString(kSettings, "ProxyServer", "x");
  registry.PutDword(kSettings, "ProxyEnable", 7);
  EXPECT_EQ(registry.GetString(kSettings, "proxyserver"), "x");
  EXPECT_EQ(registry.GetDword(kSettings, "ProxyEnable"), 7u);
  EXPECT_EQ(registry.GetDword(kSettings, "ProxyServer"), std::nullopt);  // 2 bytes, not a number
  EXPECT_EQ(registry.GetString(kSettings, "Missing"), std::nullopt);
  EXPECT_TRUE(registry.calls().empty());
  EXPECT_TRUE(registry.lines().empty());
}

TEST_F(SimRegistryTest, AKeyCanBeMadeToFailToOpen) {
  registry.FailOpen("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
  // A recognisable non-null value shows that a failed open leaves the caller's handle as it was.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSettings, 0, KEY_READ, &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(key, reinterpret_cast<HKEY>(1));
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSettings, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  // The parent key still opens, so the failure is tied to the named key and not to the path
  // leading to it.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  registry.ClearFailures();
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSettings, 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(SimRegistryTest, AChosenWriteFailsAndChangesNothing) {
  HKEY settings = nullptr, other = nullptr;
  RegOpenKeyExA(HKEY_CURRENT_USER, kSettings, 0, KEY_WRITE, &settings);
  RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Other", 0, nullptr, 0, KEY_WRITE, nullptr, &other, nullptr);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<LSTATUS> results;  // of: settings A, settings B, other A, settings A
  };
  // Status 5 is ERROR_ACCESS_DENIED, given when a row names none. A counted failure strikes once:
  // in the first row the third and fourth writes succeed again. Names match without regard to
  // case, as "a" stops writes of "A".
  const Case cases[] = {
      {"the second write from now", [&] { registry.FailNthWrite(2); }, {0, 5, 0, 0}},
      {"the fourth, with its own status", [&] { registry.FailNthWrite(4, ERROR_BADDB); }, {0, 0, 0, ERROR_BADDB}},
      {"every write of a name under any key", [&] { registry.FailWritesOf("a"); }, {5, 0, 5, 5}},
      {"every write of a name under one key", [&] { registry.FailWritesOf("A", kSettings); }, {5, 0, 0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Failures and values outlast a row, so both are cleared first. Otherwise the A = 4 left by
    // the first row would still be there in the third, where both writes to it fail and no value
    // is expected.
    registry.ClearFailures();
    registry.contents().RemoveValue(kSettings, "A");
    registry.contents().RemoveValue(kSettings, "B");
    registry.contents().RemoveValue("Software\\Other", "A");
    c.arrange();
    // A braced list is evaluated from left to right, which the counted failures depend on: the
    // second write is B and the fourth is the repeated A.
    std::vector<LSTATUS> results = {SetNumber(settings, "A", 1), SetNumber(settings, "B", 2), SetNumber(other, "A", 3),
                                    SetNumber(settings, "A", 4)};
    EXPECT_EQ(results, c.results);
    // A failed write leaves the value as it was.
    std::optional<DWORD> a = results[0] == 0 ? std::optional<DWORD>(1) : std::nullopt;
    // The last successful write wins. The first row ends with 4, the second keeps 1 because its
    // fourth write fails, and the last two have no value at all.
    if (results[3] == 0) a = 4;
    EXPECT_EQ(registry.GetDword(kSettings, "A"), a);
    EXPECT_EQ(registry.GetDword(kSettings, "B"), results[1] == 0 ? std::optional<DWORD>(2) : std::nullopt);
    EXPECT_EQ(registry.GetDword("Software\\Other", "A"), results[2] == 0 ? std::optional<DWORD>(3) : std::nullopt);
    // A failed write is logged too, with the status its caller received.
    EXPECT_EQ(registry.calls().back().status, results[3]);
  }
  RegCloseKey(settings);
  RegCloseKey(other);
}

}  // namespace
