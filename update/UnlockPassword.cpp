#include "update/UnlockPassword.h"

#include "platform/ProgramWarning.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace unlock {

namespace {

// What is wrong with a value of the setting, without repeating it; empty when it is usable.
std::string Malformation(std::string_view text) {
  if (text.empty()) return "it is empty";
  if (text.size() != kPasswordLength)
    return "it is " + std::to_string(text.size()) + " bytes long instead of " + std::to_string(kPasswordLength);
  for (std::size_t i = 0; i < kPasswordLength; ++i) {
    const bool letter = i < 3;
    const char c = text[i];
    if (letter ? (c < 'A' || c > 'Z') : (c < '0' || c > '9'))
      return "character " + std::to_string(i + 1) + (letter ? " is not a capital letter A-Z" : " is not a digit 0-9");
  }
  return {};
}

std::string g_malformation;  // of the value read last; empty when it is usable or not set

std::optional<UnlockPassword> ReadSetting() {
  const char* value = std::getenv(kPasswordVariable);
  g_malformation = value ? Malformation(value) : std::string();
  return value ? UnlockPassword::FromText(value) : std::nullopt;
}

std::optional<UnlockPassword>& Slot() {
  static std::optional<UnlockPassword> setting = ReadSetting();
  return setting;
}

// Read when the program starts, like every setting of a tool that is started for one job.
[[maybe_unused]] const bool g_readAtStartUp = Slot().has_value();

}  // namespace

bool UnlockPassword::IsWellFormed(std::string_view text) {
  if (text.size() != kPasswordLength) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (text[i] < 'A' || text[i] > 'Z') return false;
  }
  for (std::size_t i = 3; i < kPasswordLength; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

UnlockPassword::UnlockPassword(std::string_view text) { std::copy_n(text.begin(), kPasswordLength, m_bytes.begin()); }

std::optional<UnlockPassword> UnlockPassword::FromText(std::string_view text) {
  if (!IsWellFormed(text)) return std::nullopt;
  return UnlockPassword(text);
}

const std::optional<UnlockPassword>& UnlockPassword::Setting() { return Slot(); }

bool UnlockPassword::Matches(const CString& typed) const {
  // The password is ASCII, so equal texts are equal bytes in any encoding of the edit's text.
  if (typed.size() != static_cast<qsizetype>(kPasswordLength)) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < kPasswordLength; ++i)
    difference |=
        static_cast<unsigned>(typed[static_cast<qsizetype>(i)].unicode()) ^ static_cast<unsigned char>(m_bytes[i]);
  return difference == 0;
}

CString MalformedMessage() {
  return QStringLiteral(
             "Unlock password setting is malformed: %1. KELVANE_UNLOCK_PASSWORD must be three capital "
             "letters followed by six digits.")
      .arg(QString::fromStdString(g_malformation));
}

CString Malformation() { return QString::fromStdString(g_malformation); }

void WarnIfMalformed() {
  Slot();
  if (!g_malformation.empty())
    // "Send password" says it again in a box.
    programwarning::Give(QStringLiteral("kelvane: warning: %1\n").arg(MalformedMessage()),
                         programwarning::ToldAgain::Yes);
}

CString SettingMessage() { return g_malformation.empty() ? NotSetMessage() : MalformedMessage(); }

CString NotSetMessage() {
  return QStringLiteral("Unlock password is not set: start the tool with KELVANE_UNLOCK_PASSWORD set to it.");
}

namespace test_hooks {
void ReloadSetting() {
  Slot() = ReadSetting();
  WarnIfMalformed();
}
}  // namespace test_hooks

}  // namespace unlock
