// Start-up benchmark: process start to the page file painted on screen, and the memory of the
// running program, for Tarsel and for a bare WebKitGTK window showing the same page, side by
// side in one run (alternating, so both meet the same machine load).
//
//   startup_bench TARSEL BARE_WEBVIEW [RUNS]     (on an X display with a window manager)
//
// "Painted" is seen from outside, the same way for both: the page is one flat colour, and the
// pixel at the screen's centre (where the window manager puts either window) is read until it
// shows that colour. Memory is read from /proc once the page is painted: RSS and PSS of the
// program's own process, and PSS of its whole process tree (the web view's helper processes).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned long kPageColour = 0xC03080;  // the benchmark page's background
constexpr char kPage[] =
    "<!DOCTYPE html><html><head><style>html,body{margin:0;background:#c03080}</style></head>"
    "<body></body></html>";

struct Sample {
  double paintedMs = 0;
  long rssKb = 0;
  long pssKb = 0;
  long treePssKb = 0;
};

long FieldKb(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return 0;
}

std::vector<pid_t> Descendants(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    children[parent].push_back(std::stoi(name));
  }
  std::vector<pid_t> all{root};
  for (std::size_t i = 0; i < all.size(); ++i)
    for (pid_t child : children[all[i]]) all.push_back(child);
  return all;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
  for (const auto& e : extraEnv) envText.push_back(e);
  std::vector<char*> env;
  for (auto& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, &attributes, args.data(), env.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  return pid;
}

unsigned long CentrePixel(Display* display) {
  const int screen = DefaultScreen(display);
  XImage* image = XGetImage(display, RootWindow(display, screen), DisplayWidth(display, screen) / 2,
                            DisplayHeight(display, screen) / 2, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

bool Measure(Display* display, const std::vector<std::string>& argv, const std::vector<std::string>& env,
             Sample* sample) {
  while (CentrePixel(display) == kPageColour) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto start = Clock::now();
  const pid_t pid = Spawn(argv, env);
  if (pid <= 0) return false;
  bool painted = false;
  while (Clock::now() - start < std::chrono::seconds(60)) {
    if (CentrePixel(display) == kPageColour) {
      painted = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sample->paintedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Let the helper processes finish their start before reading memory.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::string self = "/proc/" + std::to_string(pid);
  sample->rssKb = FieldKb(self + "/smaps_rollup", "Rss:");
  sample->pssKb = FieldKb(self + "/smaps_rollup", "Pss:");
  sample->treePssKb = 0;
  for (pid_t p : Descendants(pid)) sample->treePssKb += FieldKb("/proc/" + std::to_string(p) + "/smaps_rollup", "Pss:");
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return painted;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: startup_bench TARSEL BARE_WEBVIEW [RUNS]\n", stderr);
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("startup_bench: no X display (run it through bench/startup/run.sh)\n", stderr);
    return 2;
  }

  // An installation of Tarsel with the benchmark page as its page file and empty settings.
  const fs::path dir = fs::temp_directory_path() / ("tarsel-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(argv[1], dir / "tarsel", fs::copy_options::overwrite_existing);
  std::ofstream(dir / "Tarsel.html") << kPage;
  std::ofstream(dir / "Tarsel.ini") << "";
  const std::string tarsel = (dir / "tarsel").string();
  const std::vector<std::string> tarselEnv{"TARSEL_REGISTRY_FILE=" + (dir / "registry.reg").string()};
  // Tarsel's client area with the usual 8-point dialog font is about 502x192; the bare window
  // gets the same page area.
  const std::vector<std::string> bare{argv[2], "file://" + (dir / "Tarsel.html").string(), "502", "192"};

  std::vector<Sample> ours;
  std::vector<Sample> theirs;
  for (int i = 0; i < runs; ++i) {
    Sample a;
    Sample b;
    if (!Measure(display, {tarsel}, tarselEnv, &a)) std::fputs("startup_bench: tarsel never painted the page\n", stderr);
    if (!Measure(display, bare, {}, &b)) std::fputs("startup_bench: the bare window never painted the page\n", stderr);
    ours.push_back(a);
    theirs.push_back(b);
    std::printf("run %d: tarsel %.0f ms, bare %.0f ms\n", i + 1, a.paintedMs, b.paintedMs);
  }
  auto median = [](const std::vector<Sample>& samples, auto field) {
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(static_cast<double>(s.*field));
    return Median(values);
  };
  const double tPaint = median(ours, &Sample::paintedMs), bPaint = median(theirs, &Sample::paintedMs);
  const double tRss = median(ours, &Sample::rssKb) / 1024, bRss = median(theirs, &Sample::rssKb) / 1024;
  const double tPss = median(ours, &Sample::pssKb) / 1024, bPss = median(theirs, &Sample::pssKb) / 1024;
  const double tTree = median(ours, &Sample::treePssKb) / 1024, bTree = median(theirs, &Sample::treePssKb) / 1024;
  // Each ratio beside its goal: Tarsel's start no slower and its memory at most 2 % above the
  // bare window's.
  struct Row {
    const char* name;
    const char* format;
    double tarsel, bare, goal;
  } rows[] = {
      {"start to page painted (ms)", "%9.0f %9.0f", tPaint, bPaint, 1.00},
      {"own process RSS (MB)", "%9.1f %9.1f", tRss, bRss, 1.02},
      {"own process PSS (MB)", "%9.1f %9.1f", tPss, bPss, 1.02},
      {"process tree PSS (MB)", "%9.1f %9.1f", tTree, bTree, 1.02},
  };
  std::printf("\nmedians over %d runs            tarsel      bare   ratio   goal   met\n", runs);
  int met = 0;
  for (const Row& row : rows) {
    std::printf("%-27s ", row.name);
    std::printf(row.format, row.tarsel, row.bare);
    const double ratio = row.tarsel / row.bare;
    const bool ok = ratio <= row.goal;
    met += ok ? 1 : 0;
    std::printf("   %5.2f  %5.2f   %s\n", ratio, row.goal, ok ? "yes" : "no");
  }
  std::printf("goals met: %d of %zu\n", met, std::size(rows));
  XCloseDisplay(display);
  fs::remove_all(dir);
  return 0;
}
