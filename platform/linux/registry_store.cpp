/*
 * Serves registry calls from an in-memory copy of one text file, guarded by a flock on a separate
 * lock file. Calls other than CloseKey go through Access, which locks and loads the file unless
 * the lock is already held, and then work on memory_; those that can change something end in
 * Commit, which rewrites the file. openKeys_ counts the open keys, and the lock is given back once
 * a call or a close finds none left. onDisk_ and onDiskGeneration_ remember what the file holds,
 * so that Commit can detect a change and undo one it could not write.
 */
#include "platform/linux/registry_store.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/linux/registry_file_format.h"

namespace linuxdesk {

namespace {

constexpr LSTATUS kErrorRegistryIo = 1016;
constexpr const char* kInternetSettingsPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

void Report(const std::string& line) { std::fprintf(stderr, "tarsel: registry: %s\n", line.c_str()); }

// Reads errno, so it has to run before any further system call can overwrite it.
std::string Reason() { return std::strerror(errno); }

// Owns one descriptor and closes it on every way out of a function; a negative number means there
// is none.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// "/a/b.reg" gives "/a", "/b.reg" gives "/", and a bare "b.reg" gives ".", so the result can
// always be opened as a folder.
std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeDirectoryFor(const std::string& path) {
  std::string directory = DirectoryOf(path);
  if (g_mkdir_with_parents(directory.c_str(), 0700) != 0) {
    Report("cannot make the folder " + directory + ": " + Reason());
    return false;
  }
  return true;
}

// write() may take only part of the text: if it takes 4 of 10 bytes, the next round starts at
// offset 4 with 6 left. A signal before any byte was written just repeats the call.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A temporary file beside the target, flushed, then renamed over it, then the folder flushed:
// a reader sees the old file or the new one, and the new one survives a power cut. Only the
// lock holder writes, so one fixed temporary name serves.
bool ReplaceFileAtomically(const std::string& path, const std::string& text) {
  std::string temporary = path + ".tmp";
  // O_NOFOLLOW makes the open fail when a symbolic link stands at the temporary name, instead of
  // writing through it.
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) {
    Report("cannot write " + temporary + ": " + Reason());
    return false;
  }
  // The mode given to open() counts only for a newly created file, so fchmod() also sets it on a
  // temporary file left by a killed process. The flush has to come before the rename, or a power
  // cut could leave the new name on incomplete data.
  if (::fchmod(fd.get(), 0600) != 0 || !WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
    Report("cannot write " + temporary + ": " + Reason());
    ::unlink(temporary.c_str());
    return false;
  }
  // release() gives the descriptor up so that the destructor does not close it a second time, and
  // a close that fails still stops the rename.
  if (::close(fd.release()) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    Report("cannot replace " + path + ": " + Reason());
    ::unlink(temporary.c_str());
    return false;
  }
  // The new file is in place by now, so the folder flush does not affect the result: on false,
  // Commit would put back the old keys while the file holds the new ones.
  UniqueFd directory(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
  return true;
}

enum class ReadResult { Read, Missing, Failed };

ReadResult ReadWholeFile(const std::string& path, std::string& text) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Only a file that does not exist counts as Missing, which lets Load create one; any other
    // error is Failed, and the file is left alone.
    if (errno == ENOENT) return ReadResult::Missing;
    Report("cannot read " + path + ": " + Reason());
    return ReadResult::Failed;
  }
  text.clear();
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      Report("cannot read " + path + ": " + Reason());
      return ReadResult::Failed;
    }
    if (n == 0) return ReadResult::Read;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

// Holds the store's lock for one call, unless an open key holds it already.
class RegistryStore::Access {
 public:
  explicit Access(RegistryStore& store) : store_(store), ok_(store.Begin()) {}
  // Begin() has already given the lock back when it fails, so End() runs only after a success.
  ~Access() {
    if (ok_) store_.End();
  }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  RegistryStore& store_;
  bool ok_;
};

std::string UserRegistryFilePath() {
  // A variable that is set but empty counts as not set.
  if (const char* named = std::getenv("TARSEL_REGISTRY_FILE"); named && *named) return named;
  return std::string(g_get_user_config_dir()) + "/tarsel/registry.reg";
}

// The lock needs a file of its own: each write renames a new file over path_, and a lock on the
// replaced file would no longer keep others out. Nothing is opened here; the first call does that.
RegistryStore::RegistryStore(std::string filePath) : path_(std::move(filePath)), lockPath_(path_ + ".lock") {}

RegistryStore::~RegistryStore() {
  Unlock();
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool RegistryStore::Begin() {
  // While the lock is held no other store can have written the file, so memory_ is current and is
  // not read again.
  if (locked_) return true;
  if (lockFd_ < 0) {
    if (!MakeDirectoryFor(path_)) return false;
    // Opened once and kept for later calls. O_CLOEXEC keeps the descriptor from started programs,
    // which would otherwise share the lock and could hold it after this process ends.
    lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
      Report("cannot open the lock file " + lockPath_ + ": " + Reason());
      return false;
    }
  }
  // Waits as long as another holder has the lock. A second store on the same path in this process
  // counts as another holder as well.
  while (::flock(lockFd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    Report("cannot lock " + lockPath_ + ": " + Reason());
    return false;
  }
  // Set before Load(), because Unlock() does nothing while locked_ is false and a failed load
  // would then keep the lock.
  locked_ = true;
  if (!Load()) {
    Unlock();
    return false;
  }
  return true;
}

void RegistryStore::End() {
  if (openKeys_ == 0) Unlock();
}

void RegistryStore::Unlock() {
  if (!locked_) return;
  ::flock(lockFd_, LOCK_UN);
  locked_ = false;
}

// Runs with the lock held, which the first-run write below relies on. On failure memory_ and
// onDisk_ stay as they were.
bool RegistryStore::Load() {
  std::string text;
  switch (ReadWholeFile(path_, text)) {
    case ReadResult::Failed:
      return false;
    case ReadResult::Missing: {
      // A first run: the Internet Settings key exists, empty, as on a fresh machine.
      platform::MemoryRegistry fresh;
      fresh.CreateKey(kInternetSettingsPath);
      if (!ReplaceFileAtomically(path_, SerializeRegistryFile(fresh.Export()))) return false;
      onDisk_ = fresh.Export();
      break;
    }
    case ReadResult::Read: {
      auto parsed = ParseRegistryFile(text);
      if (!parsed.ok) {
        Report("the file " + path_ + " cannot be parsed (" + parsed.error +
               "); it is left as it is and no key opens until it is mended");
        return false;
      }
      onDisk_ = std::move(parsed.keys);
      break;
    }
  }
  memory_.Import(onDisk_);
  // Taken after the import, so that loading is not itself seen as a change to write.
  onDiskGeneration_ = memory_.Generation();
  return true;
}

LSTATUS RegistryStore::Commit() {
  // An unchanged generation means there is nothing to save, so opening an existing key does not
  // rewrite the file.
  if (memory_.Generation() == onDiskGeneration_) return ERROR_SUCCESS;
  auto keys = memory_.Export();
  if (ReplaceFileAtomically(path_, SerializeRegistryFile(keys))) {
    onDisk_ = std::move(keys);
    onDiskGeneration_ = memory_.Generation();
    return ERROR_SUCCESS;
  }
  // Memory goes back to the last saved keys, and the generation is taken again so that the next
  // call does not see the undo as an unsaved change.
  memory_.Import(onDisk_);
  onDiskGeneration_ = memory_.Generation();
  return kErrorRegistryIo;
}

LSTATUS RegistryStore::OpenKey(HKEY root, const std::string& subKey, REGSAM access, bool create, HKEY* result) {
  if (create && !IsStorableName(subKey)) return ERROR_INVALID_PARAMETER;
  Access lock(*this);
  if (!lock) return ERROR_BADDB;
  LSTATUS status = memory_.OpenKey(root, subKey, access, create, result);
  if (status != ERROR_SUCCESS) return status;
  if (LSTATUS written = Commit(); written != ERROR_SUCCESS) {
    memory_.CloseKey(*result);
    return written;
  }
  // Counted before `lock` is destroyed, so End() finds an open key and keeps the lock after this
  // call. The root handle is not counted, here or in CloseKey, and so does not hold the lock.
  if (*result != HKEY_CURRENT_USER) ++openKeys_;
  return ERROR_SUCCESS;
}

LSTATUS RegistryStore::QueryValue(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) {
  // Without an open key, as with the root handle, the lock lasts for this call only and the file
  // is read afresh.
  Access lock(*this);
  if (!lock) return ERROR_BADDB;
  return memory_.QueryValue(key, name, type, data, size);
}

LSTATUS RegistryStore::SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) {
  if (!IsStorableName(name)) return ERROR_INVALID_PARAMETER;
  Access lock(*this);
  if (!lock) return ERROR_BADDB;
  LSTATUS status = memory_.SetValue(key, name, type, data, size);
  return status == ERROR_SUCCESS ? Commit() : status;
}

LSTATUS RegistryStore::DeleteValue(HKEY key, const std::string& name) {
  Access lock(*this);
  if (!lock) return ERROR_BADDB;
  LSTATUS status = memory_.DeleteValue(key, name);
  return status == ERROR_SUCCESS ? Commit() : status;
}

LSTATUS RegistryStore::DeleteKey(HKEY key, const std::string& subKey) {
  Access lock(*this);
  if (!lock) return ERROR_BADDB;
  LSTATUS status = memory_.DeleteKey(key, subKey);
  return status == ERROR_SUCCESS ? Commit() : status;
}

LSTATUS RegistryStore::QueryKeyCounts(HKEY key, DWORD* subKeys, DWORD* values) {
  Access lock(*this);
  if (!lock) return ERROR_BADDB;
  return memory_.QueryKeyCounts(key, subKeys, values);
}

LSTATUS RegistryStore::CloseKey(HKEY key) {
  LSTATUS status = memory_.CloseKey(key);
  // With two keys open, the first close leaves a count of 1 and the lock stays; the second reaches
  // 0 and gives it back. A close that fails does not count.
  if (status == ERROR_SUCCESS && key != HKEY_CURRENT_USER && openKeys_ > 0 && --openKeys_ == 0) Unlock();
  return status;
}

std::unique_ptr<platform::Registry> OpenUserRegistry() {
  return std::make_unique<RegistryStore>(UserRegistryFilePath());
}

}  // namespace linuxdesk
