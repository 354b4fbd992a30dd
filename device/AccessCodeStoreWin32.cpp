// The access code's store on Windows: a generic credential of the current user in Credential
// Manager, which keeps it encrypted for that user and shows it under "Windows Credentials".
#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <wincred.h>

#include <cstring>
#include <vector>

#include "device/AccessCodeStore.h"

namespace {

constexpr const wchar_t* TargetName = L"Kelvarn Firmware Loader/boot-loader access code";

// The one place where a Credential Manager error becomes the program's words.
StoreResult Decode(DWORD error) {
  switch (error) {
    case ERROR_NOT_FOUND:
      return {StoreStatus::NotFound, ""};
    case ERROR_NO_SUCH_LOGON_SESSION:
      // A service account or a session without a user profile has no credential set.
      return {StoreStatus::Absent, "this session has no credential store of its own"};
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FLAGS:
      return {StoreStatus::Failed, "Credential Manager refused the request"};
    case ERROR_BAD_USERNAME:
      return {StoreStatus::Failed, "Credential Manager refused the entry's name"};
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return {StoreStatus::Absent, "Credential Manager is not available on this system"};
    default:
      return {StoreStatus::Failed,
              "Credential Manager failed (error " + std::to_string(error) + ")"};
  }
}

StoreResult LastError() { return Decode(GetLastError()); }

// The copy of the code Windows handed us is wiped before it is given back.
void Wipe(void* data, std::size_t size) { SecureZeroMemory(data, size); }

}  // namespace

const char* StoreName() { return "Windows Credential Manager"; }

const char* StoreEntryName() {
  return "the generic Windows credential \"Kelvarn Firmware Loader/boot-loader access code\"";
}

// Credential Manager is local and synchronous: each call ends within itself, so the wait's
// limit is never reached and nothing else needs to run meanwhile.
StoreResult ReadStoredCode(std::string& code, const StoreWait&) {
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(TargetName, CRED_TYPE_GENERIC, 0, &credential)) return LastError();
  if (credential->CredentialBlob != nullptr) {
    code.assign(reinterpret_cast<const char*>(credential->CredentialBlob),
                credential->CredentialBlobSize);
    Wipe(credential->CredentialBlob, credential->CredentialBlobSize);
  } else {
    code.clear();
  }
  CredFree(credential);
  return {StoreStatus::Done, ""};
}

StoreResult WriteStoredCode(const std::string& code, const StoreWait&) {
  std::vector<BYTE> blob(code.begin(), code.end());
  CREDENTIALW credential;
  std::memset(&credential, 0, sizeof credential);
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<LPWSTR>(TargetName);
  credential.Comment = const_cast<LPWSTR>(L"The code the device's boot loader expects");
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = blob.data();
  // Kept across logons on this machine, not carried to others by a roaming profile.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.UserName = const_cast<LPWSTR>(L"boot-loader");
  const BOOL written = CredWriteW(&credential, 0);
  const DWORD error = written ? ERROR_SUCCESS : GetLastError();
  Wipe(blob.data(), blob.size());
  if (!written) return Decode(error);
  return {StoreStatus::Done, ""};
}

StoreResult DeleteStoredCode(const StoreWait&) {
  if (!CredDeleteW(TargetName, CRED_TYPE_GENERIC, 0)) return LastError();
  return {StoreStatus::Done, ""};
}
