// SPDX-License-Identifier: MIT
// The Pictures known folder, and files made whole under a temporary name
// and then moved to their own, which never replaces one that is there.
#include <shlobj.h>
#include <windows.h>

#include "pc/pictures.h"

namespace pc::pictures {
namespace {

// Looks up the user's pictures folder and writes new files there in two stages. The bytes go to a
// temporary file in the target folder, are flushed and closed, and only then does a move give the
// file its final name. Paths are built as UTF-8 and widened to UTF-16 for the file calls.
std::wstring wide(const std::string& s) {
  std::wstring w(std::size_t(MultiByteToWideChar(CP_UTF8, 0, s.data(),
                                                 int(s.size()), nullptr, 0)),
                 L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(),
                      int(w.size()));
  return w;
}

std::string narrow(const wchar_t* w) {
  // The length -1 makes the count include the terminating null, so an 8-letter ASCII path gives n
  // = 9 and a string of 8; a failed conversion gives 0 and an empty string.
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::string reason(DWORD error) {
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, 0, text, sizeof text, nullptr);
  std::string s = *text ? text : "error " + std::to_string(error);
  // System messages end in a full stop and a line break, which would split the caller's one-line
  // report.
  while (!s.empty() &&
         (s.back() == '\n' || s.back() == '\r' || s.back() == '.'))
    s.pop_back();
  return s;
}

}  // namespace

std::string folder() {
  PWSTR path = nullptr;
  std::string s;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &path)))
    s = narrow(path);
  CoTaskMemFree(path);
  return s;
}

Saved save(const std::string& folder, const std::string& name,
           const std::vector<std::uint8_t>& bytes) {
  if (folder.empty()) return {{}, "there is no pictures folder"};
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int n = 0; file == INVALID_HANDLE_VALUE; ++n) {
    temporary = wide(folder + "\\." + name + "-" +
                     std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(n) + ".part");
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      return {{}, reason(GetLastError())};
  }
  // The error comes in as an argument, so it is read before the cleanup calls can change it. The
  // handle is closed first, since a file opened without sharing cannot be deleted while it is
  // open.
  auto fail = [&](DWORD error) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return Saved{{}, reason(error)};
  };
  DWORD written = 0;
  if (!WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr))
    return fail(GetLastError());
  if (written != bytes.size()) return fail(ERROR_DISK_FULL);
  if (!FlushFileBuffers(file)) return fail(GetLastError());
  // The move needs the unshared handle closed; resetting it keeps a later fail from closing it
  // twice.
  CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  for (int n = 1;; ++n) {
    std::string path =
        folder + "\\" + name + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
    // Without MOVEFILE_REPLACE_EXISTING: a name that is taken fails.
    if (MoveFileExW(temporary.c_str(), wide(path).c_str(),
                    MOVEFILE_WRITE_THROUGH))
      return {path, {}};
    DWORD error = GetLastError();
    // Only a taken name leads to the next number: shot.png, then shot-2.png.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
    return fail(error);
  }
}

}  // namespace pc::pictures
