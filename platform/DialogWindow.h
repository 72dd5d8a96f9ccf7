#pragma once
// The Qt side of a dialog: the QDialog that a CDialog runs.

#include "platform/Types.h"

#include <QDialog>

class DialogWindowHost;

class DialogWindow : public QDialog {
  Q_OBJECT
public:
  DialogWindow(DialogWindowHost* owner, QWidget* parent);
  // The popup that stands for the title bar's system menu.
  void ShowSystemMenu(const QPoint& globalPos);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void reject() override;
  void accept() override;

private:
  DialogWindowHost* m_owner;
};
