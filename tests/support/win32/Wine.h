#pragma once
// Whether a Windows test program runs under Wine rather than on Windows itself, asked at run
// time, so that a case that only Wine cannot do is skipped there and still runs on Windows.
#include <windows.h>

#include <string>

namespace kelvane::test {

// Wine's ntdll exports wine_get_version; Windows' has no such function.
inline bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// The reason a case is skipped under Wine, for GTEST_SKIP().
inline std::string WineLacks(const char* what) { return std::string("Wine lacks ") + what + "; Windows has it"; }

}  // namespace kelvane::test
