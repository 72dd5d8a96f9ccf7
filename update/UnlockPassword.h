#pragma once
// The unlock password: the one setting of the tool. It is supplied in the environment
// variable KELVANE_UNLOCK_PASSWORD when the tool starts, and must be three capital letters
// followed by six digits. The value is never written anywhere: it is only compared with
// the typed text and sent to the PCS.

#include "platform/Types.h"

#include <array>
#include <optional>
#include <string_view>

namespace unlock {

inline constexpr const char* kPasswordVariable = "KELVANE_UNLOCK_PASSWORD";
inline constexpr std::size_t kPasswordLength = 9;

class UnlockPassword {
public:
  // True when `text` is three ASCII capital letters followed by six ASCII digits.
  static bool IsWellFormed(std::string_view text);
  // The password that `text` spells, or nullopt when it is not well formed.
  static std::optional<UnlockPassword> FromText(std::string_view text);

  // The setting as read from the environment (on first use, then kept); nullopt when the
  // variable is missing or its value is not well formed.
  static const std::optional<UnlockPassword>& Setting();

  // Byte for byte, letter case significant, over the whole length.
  bool Matches(const CString& typed) const;
  // The nine ASCII bytes, for the unlock message.
  const std::array<char, kPasswordLength>& Bytes() const { return m_bytes; }

private:
  explicit UnlockPassword(std::string_view text);
  std::array<char, kPasswordLength> m_bytes{};
};

// Shown by "Send password" when there is no usable setting: the setting is missing
// (NotSetMessage), or set to a value that is not well formed (MalformedMessage, which says
// what is wrong with it without repeating it).
CString SettingMessage();
CString NotSetMessage();
CString MalformedMessage();
// What is wrong with the setting ("it is empty"), without repeating it; empty when it is
// usable or not set.
CString Malformation();
// The dialog's word at start-up on a malformed setting: "kelvane: warning: ..." on standard
// error, or where the program sends its warnings (platform/ProgramWarning.h); kelvane-cli names
// it as a mistake of its own instead.
void WarnIfMalformed();

namespace test_hooks {
// Reads the environment variable again and warns about it, as the dialog does at start-up.
void ReloadSetting();
}  // namespace test_hooks

}  // namespace unlock
