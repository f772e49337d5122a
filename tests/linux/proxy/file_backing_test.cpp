// The four values kept in the registry file itself (the file backing), through the same switch
// as every place: the user's values come back with their types, and a switch the file could not
// keep is refused before anything changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/linux/proxy/proxy_backing.h"
#include "platform/linux/store/registry_store.h"
#include "platform/memory_registry.h"

namespace {

namespace fs = std::filesystem;
using platform::linux_desktop::RegistryStore;

constexpr char kSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char kUserFile[] =
    "REGEDIT4\n\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
    "\"ProxyServer\"=\"user.example:8080\"\n"
    "\"ProxyOverride\"=hex(2):3c,6c,6f,63,61,6c,3e,00\n"
    "\"ProxyEnable\"=dword:00000001\n";

class FileBackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarsel-file-backing-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    file_ = (folder_ / "registry.reg").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Text() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The registry as the desktop backend makes it for the file backing, its file bounded.
  std::unique_ptr<platform::SwitchedRegistry> Registry(std::size_t bound) {
    platform::SwitchWatch watch{[] { return platform::ProcessIdentity{4242, 1, "boot"}; }, nullptr,
                                [](const platform::ProcessIdentity&) { return false; },
                                [](std::string*) { return true; }, [] {}};
    return platform::linux_desktop::OpenRegistryWithProxyBacking(
        std::make_unique<RegistryStore>(file_, RegistryStore::kLockPatience, bound), "the registry file " + file_,
        std::move(watch), {});
  }

  // One Start's switch: the key opened, the switch begun, Tarsel's values written and closed.
  LSTATUS SwitchTo(platform::SwitchedRegistry& registry, const std::string& server) {
    HKEY key = nullptr;
    EXPECT_EQ(registry.OpenKey(HKEY_CURRENT_USER, kSettings, KEY_READ | KEY_WRITE, false, &key), ERROR_SUCCESS);
    EXPECT_TRUE(registry.BeginSwitch()) << registry.LastFailure();
    const platform::RegistryValue text = platform::StringValue(server);
    registry.SetValue(key, "ProxyServer", REG_SZ, text.data.data(), static_cast<DWORD>(text.data.size()));
    return registry.CloseKey(key);
  }

  LSTATUS PutBack(platform::SwitchedRegistry& registry) {
    HKEY key = nullptr;
    EXPECT_EQ(registry.OpenKey(HKEY_CURRENT_USER, kSettings, KEY_READ | KEY_WRITE, false, &key), ERROR_SUCCESS);
    registry.EndSwitch();
    return registry.CloseKey(key);
  }

  fs::path folder_;
  std::string file_;
};

TEST_F(FileBackingTest, TheUsersValuesComeBackByteForByteAndTheRecordGoes) {
  std::ofstream(file_, std::ios::binary) << kUserFile;
  auto registry = Registry(RegistryStore::kMaxFileSize);
  const std::string before = Text();
  ASSERT_EQ(SwitchTo(*registry, "127.0.0.1:3128"), ERROR_SUCCESS);
  EXPECT_THAT(Text(), testing::HasSubstr("\"ProxyServer\"=\"127.0.0.1:3128\""));
  EXPECT_THAT(Text(), testing::HasSubstr("[HKEY_CURRENT_USER\\Software\\Tarsel\\Switch]"));
  ASSERT_EQ(PutBack(*registry), ERROR_SUCCESS);
  EXPECT_EQ(Text(), before);
}

// A file near the largest Tarsel reads: the record and Tarsel's values would take it past that,
// so the switch is refused, says why, and the file stays as it was; the user's proxy is theirs.
TEST_F(FileBackingTest, ASwitchThatWouldGrowTheFilePastWhatTarselReadsIsRefusedBeforeAnythingChanges) {
  constexpr std::size_t kBound = 8192;
  std::string text = kUserFile;
  text += "\n[HKEY_CURRENT_USER\\Software\\Filler]\n\"Filler\"=\"";
  text += std::string(kBound - text.size() - 40, 'x');
  text += "\"\n";
  std::ofstream(file_, std::ios::binary) << text;
  auto registry = Registry(kBound);
  testing::internal::CaptureStderr();
  EXPECT_NE(SwitchTo(*registry, "127.0.0.1:3128"), ERROR_SUCCESS);
  testing::internal::GetCapturedStderr();
  EXPECT_THAT(registry->LastFailure(), testing::HasSubstr("would grow past"));
  EXPECT_EQ(Text(), text);
}

}  // namespace
