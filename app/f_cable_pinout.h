#pragma once

#include <QDialog>

// The wiring of a passive monitoring cable, drawn over the whole client area.
// A fixed window without minimize or maximize buttons; it keeps nothing
// between showings.
class F_CABLE_PINOUT : public QDialog {
  Q_OBJECT
public:
  explicit F_CABLE_PINOUT(QWidget *parent = nullptr);

  static constexpr int kClientWidth = 965;
  static constexpr int kClientHeight = 663;

protected:
  void paintEvent(QPaintEvent *event) override;
};
