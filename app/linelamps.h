#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

// Six small lamps showing the device side's modem lines (DTR, RTS, CTS, DSR,
// DCD, RI), lit while a line is asserted. The state is the TIOCM_* bit set
// last given, or unknown (-1): a closed port, or a pseudo-terminal, which has
// no lines to read. Unknown lamps are drawn hollow and grey so they never
// pass for lines that are down.
class LineLamps : public QWidget {
  Q_OBJECT
public:
  static constexpr int kLampCount = 6;
  static constexpr int kUnknown = -1;

  explicit LineLamps(QWidget *parent = nullptr);

  int lines() const { return m_lines; }
  bool isKnown() const { return m_lines != kUnknown; }
  // Whether lamp `index` (0 DTR .. 5 RI) is lit; an unknown state lights none.
  bool isLit(int index) const;
  static QString lampName(int index);
  QString lampToolTip(int index) const;
  // The lamp's disc, and the lamp (disc and label) under a point or -1.
  QRect lampRect(int index) const;
  int lampAt(const QPoint &pos) const;

  static QColor litColour() { return QColor(40, 230, 90); }
  static QColor darkColour() { return QColor(20, 70, 40); }
  static QColor unknownColour() { return QColor(128, 128, 128); }

  QSize sizeHint() const override;

public slots:
  // TIOCM_* bits from <sys/ioctl.h>, or -1 when the lines cannot be known.
  void setLines(int lines);

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  QRect cell(int index) const;

  int m_lines = kUnknown;
};
