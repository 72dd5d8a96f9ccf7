/*
 * Draws an icon from a map of square image files ordered by side. Pick chooses the file and loads
 * it at first use; paint goes through pixmap, which scales the result, while actualSize and
 * availableSizes read only the map's keys and so load nothing.
 */
#include "platform/FileIconEngine.h"

#include <QPainter>

void FileIconEngine::AddFile(int size, const QString& path) { m_images[size] = Image{path, QPixmap()}; }

// Needs a non-empty map, which pixmap checks first. With files of 16, 24 and 32, a request for
// 20x20 gives 24 and one for 40x40 gives 32. A file that fails to load stays null and is tried
// again at the next call.
FileIconEngine::Image& FileIconEngine::Pick(const QSize& size) {
  const auto it = m_images.lower_bound(std::max(size.width(), size.height()));
  Image& image = it != m_images.end() ? it->second : m_images.rbegin()->second;
  if (image.pixmap.isNull()) image.pixmap.load(image.path, "PNG");
  return image;
}

QPixmap FileIconEngine::pixmap(const QSize& size, QIcon::Mode, QIcon::State) {
  if (m_images.empty()) return QPixmap();
  const QPixmap& image = Pick(size).pixmap;
  if (image.isNull() || image.size() == size) return image;
  return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void FileIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) {
  painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
}

QSize FileIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
  if (m_images.empty()) return QSize();
  const auto it = m_images.lower_bound(std::max(size.width(), size.height()));
  const int side = it != m_images.end() ? it->first : m_images.rbegin()->first;
  return QSize(side, side).boundedTo(size);
}

QList<QSize> FileIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
  QList<QSize> sizes;
  for (const auto& [side, image] : m_images) sizes.append(QSize(side, side));
  return sizes;
}

QIconEngine* FileIconEngine::clone() const { return new FileIconEngine(*this); }

QString FileIconEngine::key() const { return QStringLiteral("KelvaneFileIconEngine"); }

bool FileIconEngine::isNull() { return m_images.empty(); }
