#include "platform/linux/browser/chromium/chromium_browser.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/com_ptr.h"
#include "platform/linux/browser/chromium/chromium_process.h"
#include "platform/linux/browser/chromium/chromium_running.h"
#include "tests/linux/browser/chromium/fake_devtools_transport.h"
#include "tests/linux/main_loop.h"

namespace platform::linux_desktop {
namespace {

using platform::ComPtr;

// A temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/tarsel-chromium-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The options the four values give when they are all unset: no proxy, and no file to read.
ProxyOptions NoProxy() {
  return ChromiumProxyOptions({}, [](const std::string&, std::string*) { return std::optional<std::string>(); });
}

std::string CaptureStderrOf(const std::function<void()>& action) {
  testing::internal::CaptureStderr();
  action();
  return testing::internal::GetCapturedStderr();
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Running, and not merely a zombie that nobody has reaped yet.
bool ProcessAlive(pid_t pid) {
  if (kill(pid, 0) != 0) return false;
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
  const auto close = stat.rfind(") ");
  return close == std::string::npos || stat[close + 2] != 'Z';
}

// Creates a browser that must fail: no browser comes back (the out pointer cleared). Returns
// what Tarsel wrote on its standard error meanwhile.
std::string FailingStart(const ChromiumSettings& settings) {
  // As in the program: a browser that has already ended makes the first command fail with EPIPE,
  // not end the test.
  signal(SIGPIPE, SIG_IGN);
  void* browser = reinterpret_cast<void*>(1);
  HRESULT hr = S_OK;
  const std::string err = CaptureStderrOf([&] {
    hr = StartChromiumBrowser(settings, NoProxy(), nullptr, IID_IWebBrowser2, &browser);
  });
  EXPECT_LT(hr, 0);
  EXPECT_EQ(browser, nullptr);
  return err;
}

TEST(StartChromiumBrowser, FailsWithOneLineWhenTheBinaryIsMissing) {
  ChromiumSettings settings;
  settings.binary = "/nonexistent/chromium";
  const std::string err = FailingStart(settings);
  EXPECT_NE(err.find("/nonexistent/chromium"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // The reason as the dialog's message box shows it.
  char reason[256] = {};
  GetCreateErrorDescriptionA(reason, sizeof reason);
  EXPECT_STREQ(reason, "Cannot start the browser /nonexistent/chromium: No such file or directory.");
}

// A browser that refuses to run says why on its standard error and ends: its words reach
// Tarsel's standard error as they came, and its error line (without the log prefix) is the
// reason the dialog shows.
TEST(StartChromiumBrowser, ARefusingBrowserIsReportedInItsOwnWords) {
  TempDir dir;
  const std::string script = dir.Path() + "/refusing-browser";
  std::ofstream(script) << "#!/bin/sh\n"
                        << "echo 'starting up' >&2\n"
                        << "echo '[7:7:1214/102201.123:ERROR:zygote_host_impl_linux.cc(128)] Running as root "
                           "without --no-sandbox is not supported.' >&2\n"
                        << "echo 'bye' >&2\n"
                        << "exit 1\n";
  chmod(script.c_str(), 0755);
  ChromiumSettings settings;
  settings.binary = script;
  const std::string err = FailingStart(settings);
  EXPECT_NE(err.find("starting up\n[7:7:1214/102201.123:ERROR:"), std::string::npos) << err;
  char reason[512] = {};
  GetCreateErrorDescriptionA(reason, sizeof reason);
  const std::string text = reason;
  EXPECT_EQ(text.rfind("The browser " + script + " did not answer on its DevTools pipe", 0), 0u) << text;
  EXPECT_NE(text.find(".\n\nThe browser said: Running as root without --no-sandbox is not supported."),
            std::string::npos)
      << text;
}

TEST(StartChromiumBrowser, FailsAndLeavesNoProcessWhenTheBrowserDoesNotAnswer) {
  TempDir dir;
  // A stand-in that starts, keeps its pipes open and never answers (it records its process id).
  const std::string script = dir.Path() + "/silent-browser";
  std::ofstream(script) << "#!/bin/sh\necho $$ > " << dir.Path() << "/pid\nexec sleep 60\n";
  chmod(script.c_str(), 0755);
  ChromiumSettings settings;
  settings.binary = script;
  settings.answerTimeout = std::chrono::milliseconds(1500);
  const std::string err = FailingStart(settings);
  EXPECT_NE(err.find("did not answer"), std::string::npos) << err;
  pid_t pid = 0;
  std::ifstream(dir.Path() + "/pid") >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(ProcessAlive(pid));  // killed and reaped: not even a zombie
}

// A process started from binary, run by a shell command; ended and reaped with the test.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& command) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~RunningProgram() {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 500 && !condition(); ++i) usleep(10000);
  return condition();
}

TEST(AnyChromiumRunning, ComparesTheRunningFileNotItsPath) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "a mount namespace needs root and unshare";
  TempDir dir;
  const std::string browser = dir.Path() + "/browser", link = dir.Path() + "/link", other = dir.Path() + "/other";
  ASSERT_EQ(std::system(("cp /bin/sleep '" + browser + "' && ln '" + browser + "' '" + link + "' && cp /bin/sleep '" +
                         other + "'").c_str()),
            0);
  {
    // The binary's own file, started by another of its names: it runs.
    RunningProgram running("exec '" + link + "' 60");
    EXPECT_TRUE(WaitUntil([&] { return AnyChromiumRunning(browser); }));
  }
  // Another file that its own mount namespace shows at the binary's path (as a container or
  // chroot would): the path reads the same, but it is not this browser.
  RunningProgram foreign("exec /usr/bin/unshare --mount --propagation private sh -c \"mount --bind '" + other + "' '" +
                         browser + "' && exec '" + browser + "' 60\"");
  ASSERT_TRUE(WaitUntil([&] {
    char target[4096] = {};
    return readlink(("/proc/" + std::to_string(foreign.Pid()) + "/exe").c_str(), target, sizeof target - 1) > 0 &&
           std::string(target) == browser;
  }));
  EXPECT_FALSE(AnyChromiumRunning(browser));
}

TEST(StartChromiumBrowser, QuitEndsTheWholeProcessGroupOfABrowserThatOutlivesItsGraceTime) {
  TempDir dir;
  // A stand-in that answers every command but the close, ignores SIGTERM, and has a helper
  // process in its group (as the browser's renderers are).
  const std::string script = dir.Path() + "/stubborn-browser";
  std::ofstream(script) << "#!/bin/bash\n"
                        << "echo $$ > " << dir.Path() << "/pid\n"
                        << "sleep 300 & echo $! > " << dir.Path() << "/helper\n"
                        << "trap '' TERM\n"
                        << "while IFS= read -r -d '' message <&3; do\n"
                        << "  case $message in *Browser.close*) continue ;; esac\n"
                        << "  id=${message#'{\"id\":'}; id=${id%%,*}\n"
                        << "  printf '{\"id\":%s,\"result\":{}}\\0' \"$id\" >&4\n"
                        << "done\n";
  chmod(script.c_str(), 0755);
  ChromiumSettings settings;
  settings.binary = script;
  settings.closeGrace = std::chrono::milliseconds(1000);
  ComPtr<IWebBrowser2> browser;
  ASSERT_EQ(StartChromiumBrowser(settings, NoProxy(), nullptr, IID_IWebBrowser2, reinterpret_cast<void**>(browser.Receive())),
            S_OK);
  pid_t pid = 0, helper = 0;
  std::ifstream(dir.Path() + "/pid") >> pid;
  ASSERT_TRUE(WaitUntil([&] { return (std::ifstream(dir.Path() + "/helper") >> helper) && helper > 0; }));
  ASSERT_GT(pid, 0);
  const std::string err = CaptureStderrOf([&] { EXPECT_EQ(browser->Quit(), S_OK); });
  EXPECT_NE(err.find("did not end within 1000 ms"), std::string::npos) << err;
  // The main process is reaped by the main loop's child watch; the helper, ended with it, by init.
  EXPECT_TRUE(WaitUntil([&] {
    g_main_context_iteration(nullptr, FALSE);
    return !ProcessAlive(pid) && !ProcessAlive(helper);
  }));
}

// An event sink as the program makes one: an IDispatch that counts the quit events.
class QuitCounter final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Invoke(DISPID id, WORD, DISPPARAMS*, VARIANT*) override {
    if (id != DISPID_ONQUIT) return DISP_E_MEMBERNOTFOUND;
    ++quits;
    if (onQuit) onQuit();
    return S_OK;
  }
  ULONG refs = 1;
  int quits = 0;
  std::function<void()> onQuit;
};

// The real browser, headless, in a fresh profile, inside a network namespace of its own with
// not even loopback up: nothing it might ask for can leave the machine.
class RealChromiumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kBinary, X_OK) != 0) GTEST_SKIP() << "no Chromium on this machine";
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
      GTEST_SKIP() << "a private network namespace needs root and unshare";
    // unshare execs the browser in place: the process, its pipes and its id stay the same. The
    // browser's own temporary folder (its profile's lock socket) lies in the test's, so that a
    // browser killed by a test leaves nothing behind in /tmp.
    settings_.binary = tools_.Path() + "/browser-in-namespace";
    mkdir((tools_.Path() + "/tmp").c_str(), 0700);
    std::ofstream(settings_.binary) << "#!/bin/sh\nTMPDIR='" << tools_.Path() << "/tmp' exec /usr/bin/unshare --net -- "
                                    << kBinary << " \"$@\"\n";
    chmod(settings_.binary.c_str(), 0755);
    signal(SIGPIPE, SIG_IGN);
    settings_.profile = profile_.Path();
    settings_.extraArguments = {"--headless", "--no-sandbox", "--no-first-run", "--disable-background-networking",
                                "--disable-component-update", "--disable-breakpad", "--log-level=3"};
  }

  void Start(const std::string& startPage = {}) {
    HRESULT hr = StartChromiumBrowser(settings_, NoProxy(), [startPage] { return startPage; }, IID_IWebBrowser2,
                                       reinterpret_cast<void**>(browser_.Receive()));
    ASSERT_EQ(hr, S_OK);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(browser_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container.Receive())), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point_.Receive()), S_OK);
    ASSERT_EQ(point_->Advise(&sink_, &cookie_), S_OK);
    EXPECT_TRUE(AnyChromiumRunning(kBinary));
  }

  // Runs the main loop until the quit event or a generous time-out.
  bool WaitForQuit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sink_.quits == 0 && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE), usleep(10000);
    return sink_.quits > 0;
  }

  // The profile goes only once every process of the browser has: a helper still ending would
  // make its folder again.
  void TearDown() override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ProfilePid(false) != 0 && std::chrono::steady_clock::now() < deadline) usleep(20000);
  }

  // The browser's main process for this test's profile.
  pid_t MainPid() { return ProfilePid(true); }

  // A process of the browser (its main process only, or any) running with this test's profile.
  pid_t ProfilePid(bool mainOnly) {
    std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
    while (dirent* entry = readdir(proc.get())) {
      std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline");
      if (!in) continue;
      std::stringstream text;
      text << in.rdbuf();
      const std::string commandLine = text.str();
      if (commandLine.find("--user-data-dir=" + profile_.Path()) == std::string::npos) continue;
      if (!mainOnly || (commandLine.find("--type=") == std::string::npos && commandLine.rfind(kBinary, 0) == 0))
        return std::atoi(entry->d_name);
    }
    return 0;
  }

  static constexpr const char* kBinary = "/usr/lib/chromium/chromium";
  TempDir tools_;
  TempDir profile_;
  ChromiumSettings settings_;
  ComPtr<IWebBrowser2> browser_;
  ComPtr<IConnectionPoint> point_;
  QuitCounter sink_;
  DWORD cookie_ = 0;
};

TEST_F(RealChromiumTest, ShowsGoesHomeAndQuitsWithOneQuitEvent) {
  Start("about:blank#home");
  EXPECT_EQ(browser_->put_Visible(VARIANT_TRUE), S_OK);
  EXPECT_EQ(browser_->GoHome(), S_OK);
  // The dialog gives up its reference when it hears the quit, inside Quit's own wait.
  sink_.onQuit = [&] { point_->Unadvise(cookie_); };
  EXPECT_EQ(browser_->Quit(), S_OK);
  EXPECT_TRUE(WaitForQuit());
  EXPECT_EQ(sink_.quits, 1);
  EXPECT_EQ(MainPid(), 0);  // (other tests' browsers may run meanwhile: only this one counts)
  EXPECT_EQ(browser_->Quit(), S_OK);  // a browser that has gone: nothing to do
}

TEST_F(RealChromiumTest, AKilledBrowserFiresTheQuitEventToo) {
  Start();
  EXPECT_EQ(browser_->GoHome(), S_OK);  // no window yet: GoHome opens one
  pid_t pid = MainPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  EXPECT_TRUE(WaitForQuit());
  EXPECT_EQ(sink_.quits, 1);
  EXPECT_FALSE(ProcessAlive(pid));  // reaped
}

// The browser object over a fake transport: its process is a stand-in that only waits, ended
// by the test as a browser's process ends. The fake answers as a browser does, its window "W"
// and the session on it "S", unless a test says otherwise.
class BrowserOverFakeTransport {
 public:
  explicit BrowserOverFakeTransport(std::string startPage = "http://home.test/") : startPage_(std::move(startPage)) {
    std::string error;
    process_ = ChromiumProcess::Spawn({"/bin/sleep", "600"}, &error);
    EXPECT_TRUE(process_) << error;
    pid_ = process_.Pid();
    auto transport = std::make_unique<FakeDevToolsTransport>();
    fake = transport.get();
    transport_ = std::move(transport);
    fake->onCommand = [this](const nlohmann::json& command) { AnswerAsABrowser(command); };
    // Far above any wait here: a Call that ran into one would show in its error's words.
    settings_.answerTimeout = std::chrono::seconds(60);
    settings_.closeGrace = std::chrono::seconds(60);
  }

  ~BrowserOverFakeTransport() {
    if (point_) point_->Unadvise(cookie_);
    point_.Reset();
    browser.Reset();
    if (!process_ && pid_ > 0) {
      // Whoever owns the stand-in now (the browser object's child watch, or the main loop's
      // reaper once the object has gone) reaps it on the main loop.
      kill(-pid_, SIGKILL);
      EXPECT_TRUE(RunMainLoopUntil([&] { return kill(pid_, 0) != 0; }));
    }
  }

  HRESULT Start() {
    const std::string startPage = startPage_;
    const HRESULT hr = ConnectChromiumBrowser(std::move(process_), std::move(transport_), settings_,
                                              [startPage] { return startPage; }, IID_IWebBrowser2,
                                              reinterpret_cast<void**>(browser.Receive()), &problem);
    if (FAILED(hr)) return hr;
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(browser->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container.Receive())), S_OK);
    EXPECT_EQ(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point_.Receive()), S_OK);
    EXPECT_EQ(point_->Advise(&sink, &cookie_), S_OK);
    return hr;
  }

  // The browser's process ends, as when the user closes it or it crashes.
  void EndProcess() { kill(pid_, SIGTERM); }
  pid_t Pid() const { return pid_; }
  // The dialog gives up the browser when it hears the quit.
  void LetGoOnQuit() {
    sink.onQuit = [this] {
      point_->Unadvise(cookie_);
      point_.Reset();
      browser.Reset();
    };
  }

  // The commands sent, each as "method params" and " @session" when it has one.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const nlohmann::json& command : fake->sent)
      sent.push_back(command["method"].get<std::string>() + " " + command["params"].dump() +
                     (command.contains("sessionId") ? " @" + command["sessionId"].get<std::string>() : ""));
    return sent;
  }


  FakeDevToolsTransport* fake;  // owned by the browser object once it has started
  ComPtr<IWebBrowser2> browser;
  QuitCounter sink;
  std::string problem;

 private:
  void AnswerAsABrowser(const nlohmann::json& command) {
    const std::string method = command["method"];
    if (method == "Target.createTarget") {
      fake->Answer(command, {{"targetId", "W"}});
    } else if (method == "Target.attachToTarget") {
      fake->Answer(command, {{"sessionId", "S"}});
    } else if (method == "Browser.close") {
      fake->Answer(command);
      EndProcess();
      fake->End();
    } else {
      fake->Answer(command);
    }
  }

  std::string startPage_;
  ChromiumSettings settings_;
  ChromiumProcess process_;
  std::unique_ptr<MessageTransport> transport_;
  pid_t pid_ = -1;
  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

TEST(ChromiumBrowserObject, FollowsPagesFromTheStartThenOpensItsWindowAtTheHomePage) {
  const std::string discover = R"(Target.setDiscoverTargets {"discover":true})";
  const std::string attach = R"(Target.attachToTarget {"flatten":true,"targetId":"W"})";
  // The window opens at the home page whether or not it was shown first in the same turn, as
  // the dialog does (never blank and then sent home); the second GoHome navigates it.
  struct Case {
    std::string startPage;
    bool shownFirst;
    std::vector<std::string> expected;
  } cases[] = {
      {"http://home.test/",
       true,
       {discover, R"(Target.createTarget {"newWindow":true,"url":"http://home.test/"})", attach,
        R"(Page.navigate {"url":"http://home.test/"} @S)"}},
      {"http://home.test/",
       false,
       {discover, R"(Target.createTarget {"newWindow":true,"url":"http://home.test/"})", attach,
        R"(Page.navigate {"url":"http://home.test/"} @S)"}},
      // No start page: a blank one.
      {"",
       true,
       {discover, R"(Target.createTarget {"newWindow":true,"url":"about:blank"})", attach,
        R"(Page.navigate {"url":"about:blank"} @S)"}},
      // A start page saved in a Windows code page: its byte goes percent-encoded.
      {"http://home.test/caf\xE9",
       false,
       {discover, R"(Target.createTarget {"newWindow":true,"url":"http://home.test/caf%E9"})", attach,
        R"(Page.navigate {"url":"http://home.test/caf%E9"} @S)"}},
  };
  for (const Case& c : cases) {
    BrowserOverFakeTransport run(c.startPage);
    ASSERT_EQ(run.Start(), S_OK) << run.problem;
    if (c.shownFirst) {
      EXPECT_EQ(run.browser->put_Visible(VARIANT_TRUE), S_OK);
    }
    EXPECT_EQ(run.browser->GoHome(), S_OK);
    EXPECT_EQ(run.browser->GoHome(), S_OK);
    // Nothing more once the turn has ended: the window shown is the one GoHome opened.
    RunMainLoopUntilIdle();
    EXPECT_EQ(run.Sent(), c.expected) << c.startPage << (c.shownFirst ? " shown first" : "");
    for (const std::string& text : run.fake->sentText)
      EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) << text;
  }
}

TEST(ChromiumBrowserObject, AWindowShownAndNotSentAnywhereOpensBlankOnceTheTurnEnds) {
  BrowserOverFakeTransport run;
  ASSERT_EQ(run.Start(), S_OK) << run.problem;
  EXPECT_EQ(run.browser->put_Visible(VARIANT_TRUE), S_OK);
  EXPECT_EQ(run.browser->put_Visible(VARIANT_TRUE), S_OK);
  ASSERT_TRUE(RunMainLoopUntil([&] { return run.fake->sent.size() >= 2; }));
  RunMainLoopUntilIdle();
  ASSERT_EQ(run.fake->sent.size(), 2u);  // one window, however often it was shown
  EXPECT_EQ(run.Sent().back(), R"(Target.createTarget {"newWindow":true,"url":"about:blank"})");
}

TEST(ChromiumBrowserObject, TheUserClosingTheLastPageClosesTheBrowserOnceAndItsEndFiresOneQuit) {
  BrowserOverFakeTransport run;
  ASSERT_EQ(run.Start(), S_OK) << run.problem;
  ASSERT_EQ(run.browser->put_Visible(VARIANT_TRUE), S_OK);
  ASSERT_TRUE(RunMainLoopUntil([&] { return run.fake->sent.size() == 2; }));  // its window is open
  const auto destroyed = [](const char* page) {
    return nlohmann::json{{"method", "Target.targetDestroyed"}, {"params", {{"targetId", page}}}};
  };
  // The user opens a second page and closes the window Tarsel opened: a page is left.
  run.fake->Say({{"method", "Target.targetCreated"}, {"params", {{"targetInfo", {{"type", "page"}, {"targetId", "P"}}}}}});
  run.fake->Say(destroyed("W"));
  ASSERT_TRUE(RunMainLoopUntil([&] { return run.fake->HandedOver(); }));
  EXPECT_EQ(run.fake->sent.size(), 2u);
  // Then the last page, its end said twice over (as a late event would): one close.
  run.fake->onCommand = nullptr;  // the browser takes its time to close
  run.fake->Say(destroyed("P"));
  run.fake->Say(destroyed("P"));
  ASSERT_TRUE(RunMainLoopUntil([&] { return run.fake->HandedOver(); }));
  ASSERT_EQ(run.fake->sent.size(), 3u);
  EXPECT_EQ(run.Sent().back(), "Browser.close {}");
  EXPECT_EQ(run.sink.quits, 0);
  // The browser ends: its process and its pipe go, in either order; the quit event fires once.
  run.EndProcess();
  run.fake->End();
  EXPECT_TRUE(RunMainLoopUntil([&] { return run.sink.quits > 0 && run.fake->Closed(); }));
  EXPECT_EQ(run.sink.quits, 1);
}

TEST(ChromiumBrowserObject, QuitClosesTheBrowserAndHearsItsEndWithinTheCall) {
  BrowserOverFakeTransport run;
  ASSERT_EQ(run.Start(), S_OK) << run.problem;
  ASSERT_EQ(run.browser->GoHome(), S_OK);
  const pid_t pid = run.Pid();
  run.LetGoOnQuit();
  ComPtr<IWebBrowser2> browser = run.browser;
  const std::string err = CaptureStderrOf([&] { EXPECT_EQ(browser->Quit(), S_OK); });
  EXPECT_EQ(err, "");  // ended within its grace time: nothing was killed
  EXPECT_EQ(run.sink.quits, 1);
  EXPECT_FALSE(run.browser);
  EXPECT_EQ(run.Sent().back(), "Browser.close {}");
  EXPECT_FALSE(ProcessAlive(pid));
  const std::size_t sent = run.fake->sent.size();
  EXPECT_EQ(browser->Quit(), S_OK);  // a browser that has gone: nothing to do
  EXPECT_EQ(run.fake->sent.size(), sent);
  EXPECT_EQ(run.sink.quits, 1);
}

TEST(ChromiumBrowserObject, TheTransportEndingWhileACallWaitsFailsTheCallAtOnce) {
  BrowserOverFakeTransport run;
  ASSERT_EQ(run.Start(), S_OK) << run.problem;
  run.fake->onCommand = [&](const nlohmann::json&) { run.fake->End(); };
  std::string err = CaptureStderrOf([&] { EXPECT_EQ(run.browser->GoHome(), E_FAIL); });
  // The end, not the time-out, ended the wait.
  EXPECT_NE(err.find("closed before it answered Target.createTarget"), std::string::npos) << err;
  EXPECT_TRUE(run.fake->Closed());
  err = CaptureStderrOf([&] { EXPECT_EQ(run.browser->GoHome(), E_FAIL); });
  EXPECT_NE(err.find("pipe is closed"), std::string::npos) << err;
  EXPECT_EQ(run.fake->sent.size(), 2u);  // nothing more was sent after the end
  // The quit event waits for the process itself.
  EXPECT_EQ(run.sink.quits, 0);
  run.EndProcess();
  EXPECT_TRUE(RunMainLoopUntil([&] { return run.sink.quits > 0; }));
  EXPECT_EQ(run.sink.quits, 1);
}

// The dialog lets go of the browser inside the quit event, which fires while GoHome waits for
// the browser's answer: the call still returns, failed, and the quit came once.
TEST(ChromiumBrowserObject, TheProcessEndingWhileACallWaitsFiresOneQuitEvenWhenTheBrowserIsLetGo) {
  BrowserOverFakeTransport run;
  ASSERT_EQ(run.Start(), S_OK) << run.problem;
  run.fake->onCommand = [&](const nlohmann::json&) { run.EndProcess(); };  // no answer, the process ends
  run.LetGoOnQuit();
  HRESULT hr = S_OK;
  CaptureStderrOf([&] { hr = run.browser->GoHome(); });
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(run.sink.quits, 1);
  EXPECT_FALSE(run.browser);
}

TEST(ChromiumBrowserObject, AStartWhoseTransportEndsBeforeTheFirstAnswerFailsAndEndsTheProcess) {
  BrowserOverFakeTransport run;
  run.fake->onCommand = [&](const nlohmann::json&) { run.fake->End(); };
  HRESULT hr = S_OK;
  const std::string err = CaptureStderrOf([&] { hr = run.Start(); });
  EXPECT_EQ(hr, CO_E_SERVER_EXEC_FAILURE);
  EXPECT_FALSE(run.browser);
  EXPECT_NE(run.problem.find("did not answer on its DevTools pipe: the browser's pipe closed before it answered"),
            std::string::npos)
      << run.problem;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(kill(run.Pid(), 0), 0);  // killed and reaped
}

}  // namespace
}  // namespace platform::linux_desktop
