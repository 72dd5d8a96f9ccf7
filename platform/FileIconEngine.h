#pragma once
// An icon whose images are files, one per size, read only when the icon is first drawn at a
// size: a program that starts does not wait for images that no one has asked for yet.

#include <QIconEngine>
#include <QPixmap>

#include <map>

class FileIconEngine final : public QIconEngine {
public:
  // Adds the image file for `size` (square).
  void AddFile(int size, const QString& path);

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
  QIconEngine* clone() const override;
  QString key() const override;
  bool isNull() override;

private:
  struct Image {
    QString path;
    QPixmap pixmap;  // null until first drawn
  };
  // The image for `size`: the smallest one at least as large, or the largest of all.
  Image& Pick(const QSize& size);

  std::map<int, Image> m_images;
};
