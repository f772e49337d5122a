// The registry store's cost against its size: a store of 64 KiB, 1, 4 and 16 MiB (the largest
// that is read), its values in one key (the hardest case for a look-up by name) or spread over
// many keys. For each: opening the Internet Settings key in a fresh store (the file read,
// parsed and held), and a put-back of the four values written (the whole file replaced,
// durably). Medians over the rounds, each beside its goal.
//
//   store_bench [ROUNDS] [FOLDER]      (FOLDER: where the files go; a temporary one by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/store/registry_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::linux_desktop::RegistryStore;

constexpr char kSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// Each figure should stay well under a second whatever the size: the guardian's promise is the
// user's values back within a second of Tarsel's death.
constexpr double kGoalMs = 250;

// A store file of about `bytes`, its filler values in one key or spread over keys of 20.
std::string StoreText(std::size_t bytes, bool oneKey) {
  std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + std::string(kSettings) +
                     "]\n\"ProxyServer\"=\"user:8080\"\n\"ProxyEnable\"=dword:00000000\n\n";
  std::size_t n = 0;
  while (text.size() < bytes) {
    if (n % 20 == 0 && (!oneKey || n == 0))
      text += "\n[HKEY_CURRENT_USER\\Software\\Filler\\Key" + std::to_string(oneKey ? 0 : n / 20) + "]\n";
    text += "\"Value" + std::to_string(n) + "\"=\"some text of the user's own, kept as it is\"\n";
    ++n;
  }
  return text;
}

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "tarsel-store-bench";
  fs::create_directories(folder);
  const std::size_t sizes[] = {64u << 10, 1u << 20, 4u << 20, (16u << 20) - 4096};
  std::printf("store size   layout     open (ms)   put-back written (ms)   goal (ms)   met\n");
  bool allMet = true;
  for (const bool oneKey : {true, false}) {
    for (const std::size_t size : sizes) {
      const fs::path file = folder / "registry.reg";
      const std::string text = StoreText(size, oneKey);
      std::vector<double> opens, writes;
      for (int round = 0; round < rounds; ++round) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        RegistryStore store(file.string());
        HKEY key = nullptr;
        const auto started = Clock::now();
        if (store.OpenKey(HKEY_CURRENT_USER, kSettings, KEY_READ | KEY_WRITE, false, &key) != ERROR_SUCCESS) {
          std::fprintf(stderr, "store_bench: the store of %zu bytes does not open\n", text.size());
          return 1;
        }
        const auto opened = Clock::now();
        const std::string server = "user:8080";
        store.SetValue(key, "ProxyServer", REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                       static_cast<DWORD>(server.size() + 1));
        const BYTE off[4] = {0, 0, 0, 0};
        store.SetValue(key, "ProxyEnable", REG_DWORD, off, 4);
        if (store.CloseKey(key) != ERROR_SUCCESS) {
          std::fprintf(stderr, "store_bench: the put-back was not written\n");
          return 1;
        }
        const auto written = Clock::now();
        opens.push_back(Ms(opened - started));
        writes.push_back(Ms(written - opened));
      }
      const double open = Median(opens), write = Median(writes);
      const bool met = open <= kGoalMs && write <= kGoalMs;
      allMet = allMet && met;
      std::printf("%6.2f MiB   %-9s  %9.1f   %21.1f   %9.0f   %s\n", static_cast<double>(text.size()) / (1 << 20),
                  oneKey ? "one key" : "keys of 20", open, write, kGoalMs, met ? "yes" : "no");
    }
  }
  fs::remove_all(folder);
  std::printf("%s\n", allMet ? "every goal met" : "some goals not met");
  return 0;
}
