/*
 * Finds the image files of an icon resource by size, wraps them in a QIcon and hands out a pointer
 * to the cached result as an HICON. IconImages casts that handle back, so it accepts only handles
 * made here.
 */
#include "platform/Icon.h"

#include "platform/DialogTemplate.h"
#include "platform/FileIconEngine.h"

#include <QFileInfo>

#include <map>
#include <memory>

namespace {

HICON HandleOf(const IconResource* resource) { return reinterpret_cast<HICON>(const_cast<IconResource*>(resource)); }

}  // namespace

const QIcon& IconImages(HICON icon) { return reinterpret_cast<const IconResource*>(icon)->icon; }

HICON LoadIconResource(UINT resourceId) {
  static std::map<UINT, std::unique_ptr<IconResource>> cache;
  auto found = cache.find(resourceId);
  if (found != cache.end()) return HandleOf(found->second.get());
  const char* path = IconResourcePath(resourceId);
  // Failures are not cached, so a later call for the same id looks again.
  if (!path) return nullptr;
  auto engine = std::make_unique<FileIconEngine>();
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString file = QStringLiteral("%1/icon-%2.png").arg(QString::fromUtf8(path)).arg(size);
    if (QFileInfo::exists(file)) engine->AddFile(size, file);
  }
  if (engine->isNull()) return nullptr;
  auto icon = std::make_unique<IconResource>();
  icon->icon = QIcon(engine.release());  // the icon owns its engine
  return HandleOf(cache.emplace(resourceId, std::move(icon)).first->second.get());
}
