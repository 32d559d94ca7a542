#pragma once

#include <QComboBox>

// An editable combo box that says when its list is about to drop down, so
// the port boxes can rebuild their lists of existing ports first.
class PortBox : public QComboBox {
  Q_OBJECT
public:
  explicit PortBox(QWidget *parent = nullptr);
  void showPopup() override;

signals:
  void droppingDown();
};
