#include "platform/Icon.h"

#include "platform/DialogTemplate.h"
#include "platform/FileIconEngine.h"

#include <QFileInfo>

#include <map>
#include <memory>

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    default: return 0;
  }
}

HICON LoadIconResource(UINT resourceId) {
  static std::map<UINT, std::unique_ptr<IconResource>> cache;
  auto found = cache.find(resourceId);
  if (found != cache.end()) return found->second.get();
  const char* path = IconResourcePath(resourceId);
  if (!path) return nullptr;
  auto engine = std::make_unique<FileIconEngine>();
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString file = QStringLiteral("%1/icon-%2.png").arg(QString::fromUtf8(path)).arg(size);
    if (QFileInfo::exists(file)) engine->AddFile(size, file);
  }
  if (engine->isNull()) return nullptr;
  auto icon = std::make_unique<IconResource>();
  icon->icon = QIcon(engine.release());  // the icon owns its engine
  return cache.emplace(resourceId, std::move(icon)).first->second.get();
}
