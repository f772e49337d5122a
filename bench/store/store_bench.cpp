// The registry store's cost against its size: stores of 64 KiB, 1, 4 and 16 MiB (the largest
// that is read) side by side, their values in one key (the hardest case for a look-up by name)
// or spread over keys of 20. For each, medians over the rounds, each beside its goal:
//
//  - open: the Internet Settings key opened in a fresh store (the file read, parsed and held);
//  - restore written: in the opened store, the four Internet Settings values written back and
//    the key closed (the whole file replaced, atomically and durably);
//  - guardian's path: what the guardian does after a SIGKILL of Tarsel, in a fresh store (the
//    guardian's process has read nothing yet): the saved record's key opened and read, the four
//    values written back, the record and Tarsel's key removed, the file replaced once;
//  - end of a run: what Tarsel does as it ends, in a store that has been used (the four values
//    written back, then the record read and removed): five takings of the lock and three writes;
//    a file that has not changed since the store last held it is not parsed again.
//
// The guardian's promise is the user's values back within a second of Tarsel's death, whatever
// the store's size: the open and the restore each have a quarter of it, the guardian's whole
// path half, and the end of a run the second.
//
//   store_bench [ROUNDS] [FOLDER]      (ROUNDS: at least 9; FOLDER: a temporary one by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/store/registry_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::linux_desktop::RegistryStore;

constexpr char kSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char kTarsel[] = "Software\\Tarsel";
constexpr char kRecord[] = "Software\\Tarsel\\Switch";
constexpr const char* kValueNames[] = {"ProxyServer", "ProxyOverride", "AutoConfigURL", "ProxyEnable"};

// Tarsel's values in the Internet Settings key, the user's in the record of the switch, then filler values in
// one key or spread over keys of 20, to about `bytes` in all.
std::string StoreText(std::size_t bytes, bool oneKey) {
  std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + std::string(kSettings) +
                     "]\n\"ProxyServer\"=\"127.0.0.1:3128\"\n\"ProxyOverride\"=\"<local>\"\n"
                     "\"AutoConfigURL\"=\"\"\n\"ProxyEnable\"=dword:00000001\n"
                     "\n[HKEY_CURRENT_USER\\" + std::string(kRecord) +
                     "]\n\"Switch\"=\"tarsel-switch 1;place store;c ProxyServer =1:757365723a3830383000;"
                     "c ProxyOverride =1:2a2e696e74726100;c AutoConfigURL =1:00;c ProxyEnable =4:00000000;a;"
                     "k ProxyServer =1:3132372e302e302e313a3331323800;k ProxyOverride =1:3c6c6f63616c3e00;"
                     "k ProxyEnable =4:01000000\"\n\"OwnerProcessId\"=dword:00007fff\n"
                     "\"OwnerStartTime\"=hex:01,02,03,04,05,06,07,08\n\"OwnerBootId\"=\"gone\"\n";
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

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "store_bench: %s\n", what.c_str());
  std::exit(1);
}

void Check(LSTATUS status, const std::string& what) {
  if (status != ERROR_SUCCESS) Fail(what + " failed (" + std::to_string(status) + ")");
}

HKEY Open(RegistryStore& store, const char* path) {
  HKEY key = nullptr;
  Check(store.OpenKey(HKEY_CURRENT_USER, path, KEY_READ | KEY_WRITE, false, &key), std::string("opening ") + path);
  return key;
}

// The user's four values written back, as the program writes them.
void WriteUserValues(RegistryStore& store, HKEY key) {
  const std::string texts[] = {"user:8080", "*.intra", ""};
  for (int i = 0; i < 3; ++i) {
    Check(store.SetValue(key, kValueNames[i], REG_SZ, reinterpret_cast<const BYTE*>(texts[i].c_str()),
                         static_cast<DWORD>(texts[i].size() + 1)),
          "writing a value");
  }
  const BYTE off[4] = {0, 0, 0, 0};
  Check(store.SetValue(key, kValueNames[3], REG_DWORD, off, 4), "writing ProxyEnable");
}

void ReadRecord(RegistryStore& store, HKEY record) {
  for (const char* name : {"OwnerProcessId", "OwnerStartTime", "OwnerBootId", "Switch"}) {
    BYTE data[512];
    DWORD type = 0, size = sizeof data;
    Check(store.QueryValue(record, name, &type, data, &size), std::string("reading ") + name);
  }
}

// Tarsel's key removed once it is empty, as the program does.
void RemoveRecord(RegistryStore& store) {
  Check(store.DeleteKey(HKEY_CURRENT_USER, kRecord), "removing the record");
  HKEY tarsel = Open(store, kTarsel);
  DWORD subKeys = 0, values = 0;
  Check(store.QueryKeyCounts(tarsel, &subKeys, &values), "counting Tarsel's key");
  Check(store.CloseKey(tarsel), "closing Tarsel's key");
  if (subKeys == 0 && values == 0) Check(store.DeleteKey(HKEY_CURRENT_USER, kTarsel), "removing Tarsel's key");
}

struct Figures {
  double open, restore, guardian, endOfRun;
};

Figures Measure(const fs::path& file, const std::string& text, int rounds) {
  std::vector<double> opens, restores, guardians, ends;
  const auto fresh = [&] {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  for (int round = 0; round < rounds; ++round) {
    // Open, and the restore written.
    {
      fresh();
      RegistryStore store(file.string());
      const auto started = Clock::now();
      HKEY key = Open(store, kSettings);
      const auto opened = Clock::now();
      WriteUserValues(store, key);
      Check(store.CloseKey(key), "the restore's write");
      const auto written = Clock::now();
      opens.push_back(Ms(opened - started));
      restores.push_back(Ms(written - opened));
    }
    // The guardian's path: a fresh process's store, one taking of the lock, one write.
    {
      fresh();
      const auto started = Clock::now();
      RegistryStore store(file.string());
      HKEY record = Open(store, kRecord);
      ReadRecord(store, record);
      HKEY settings = Open(store, kSettings);
      WriteUserValues(store, settings);
      Check(store.CloseKey(settings), "closing the Internet Settings key");
      RemoveRecord(store);
      Check(store.CloseKey(record), "the guardian's write");
      guardians.push_back(Ms(Clock::now() - started));
    }
    // The end of a run: a store that has held the file (Tarsel's, since its start).
    {
      fresh();
      RegistryStore store(file.string());
      Check(store.CloseKey(Open(store, kSettings)), "a first opening");
      const auto started = Clock::now();
      HKEY settings = Open(store, kSettings);
      WriteUserValues(store, settings);
      Check(store.CloseKey(settings), "the restore's write");
      HKEY record = Open(store, kRecord);
      ReadRecord(store, record);
      Check(store.CloseKey(record), "closing the record");
      RemoveRecord(store);
      ends.push_back(Ms(Clock::now() - started));
    }
  }
  return {Median(opens), Median(restores), Median(guardians), Median(ends)};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(9, std::atoi(argv[1])) : 9;
  const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "tarsel-store-bench";
  fs::create_directories(folder);
  const std::size_t sizes[] = {64u << 10, 1u << 20, 4u << 20, (16u << 20) - 4096};
  const char* sizeNames[] = {"64 KiB", "1 MiB", "4 MiB", "16 MiB"};
  struct Row {
    const char* what;
    double goal;
    double Figures::*figure;
  };
  const Row rows[] = {{"open", 250, &Figures::open},
                      {"restore written", 250, &Figures::restore},
                      {"guardian's path", 500, &Figures::guardian},
                      {"end of a run", 1000, &Figures::endOfRun}};

  if (std::ifstream load("/proc/loadavg"); load) {
    std::string average;
    std::getline(load, average);
    std::printf("load average: %s (the figures are wall time: a busy machine makes them larger)\n",
                average.c_str());
  }
  std::printf("medians over %d rounds, in ms\n\n", rounds);
  bool allMet = true;
  std::vector<std::string> missed;
  for (const bool oneKey : {true, false}) {
    std::vector<Figures> figures;
    for (const std::size_t size : sizes) figures.push_back(Measure(folder / "registry.reg", StoreText(size, oneKey), rounds));
    std::printf("%-28s", oneKey ? "values in one key" : "values in keys of 20");
    for (const char* name : sizeNames) std::printf("%10s", name);
    std::printf("%8s   %s\n", "goal", "met");
    for (const Row& row : rows) {
      std::printf("  %-26s", row.what);
      bool met = true;
      for (std::size_t i = 0; i < figures.size(); ++i) {
        const double value = figures[i].*row.figure;
        std::printf("%10.1f", value);
        if (value > row.goal) {
          met = false;
          missed.push_back(std::string(row.what) + " at " + sizeNames[i] + (oneKey ? " (one key)" : " (keys of 20)"));
        }
      }
      std::printf("%8.0f   %s\n", row.goal, met ? "yes" : "no");
      allMet = allMet && met;
    }
    std::printf("\n");
  }
  fs::remove_all(folder);
  if (allMet) {
    std::printf("every goal met\n");
  } else {
    std::printf("goals not met:");
    for (const auto& what : missed) std::printf(" %s;", what.c_str());
    std::printf("\n");
  }
  return 0;
}
