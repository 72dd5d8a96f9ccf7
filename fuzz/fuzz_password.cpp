// The unlock password setting. The input up to the first NUL is the setting's value (put into
// the environment and read again as at start-up); the rest is a typed password. A setting is
// usable exactly when it is three capital letters followed by six digits, and a typed text
// matches exactly when it equals the setting.
#include "update/UnlockPassword.h"

#include <QString>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool PlainWellFormed(const std::string& s) {
  if (s.size() != 9) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) return false;  // isupper and isdigit see ASCII only in the C locale anyway
    if (i < 3 ? !std::isupper(c) : !std::isdigit(c)) return false;
  }
  return true;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string setting = input.substr(0, nul);
  const std::string typed = nul == std::string::npos ? std::string() : input.substr(nul + 1);

  setenv(unlock::kPasswordVariable, setting.c_str(), 1);
  unlock::test_hooks::ReloadSetting();
  const std::optional<unlock::UnlockPassword>& password = unlock::UnlockPassword::Setting();

  if (password.has_value() != PlainWellFormed(setting)) Fail("setting accepted or refused against its form");
  if (!password) return 0;
  if (std::string(password->Bytes().begin(), password->Bytes().end()) != setting) Fail("password bytes differ");

  const QString typedText = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size()));
  if (password->Matches(typedText) != (typedText == QString::fromLatin1(setting.data(), 9)))
    Fail("a typed text matched other than by equality");
  if (!password->Matches(QString::fromLatin1(setting.data(), 9))) Fail("the setting does not match itself");
  return 0;
}
