// What Tarsel keeps under its own key to survive a crash, a record: its values, then its owner,
// written last, so that a record cut short reads as having none. The program's copy of the
// user's four values and the desktop's switch each keep one; both go through these functions,
// the program through the registry of api.h, a backend through the registry it owns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry.h"

namespace platform {

// Tarsel's own key below HKEY_CURRENT_USER; records are its subkeys.
inline constexpr char kTarselKeyPath[] = "Software\\Tarsel";

// The process a record belongs to: its id, its start time (an id is reused) and its boot (an id
// and start time come round again after a reboot).
struct RecordOwner {
  DWORD pid = 0;
  std::uint64_t startTime = 0;
  std::string bootId;

  bool operator==(const RecordOwner&) const = default;
};

// Writes the owner into the open record key as three values: OwnerProcessId (REG_DWORD),
// OwnerStartTime (REG_BINARY, 8 bytes, lowest first) and OwnerBootId (REG_SZ).
bool WriteRecordOwner(Registry& registry, HKEY key, const RecordOwner& owner);
// The owner of the open record key; nullopt when it has none whole (a record cut short).
std::optional<RecordOwner> ReadRecordOwner(Registry& registry, HKEY key);
// Removes the record's key, then Tarsel's own key when nothing is left in it; true when the
// record is gone.
bool RemoveRecord(Registry& registry, const std::string& recordPath);

// The same for the program, on the registry the functions of api.h reach, with this process as
// the owner where one is written.
BOOL WriteRecordOwnerOfThisProcess(HKEY key);
std::optional<RecordOwner> ReadRecordOwner(HKEY key);
RecordOwner ThisProcessAsOwner();
BOOL RemoveRecord(LPCSTR recordPath);

}  // namespace platform
