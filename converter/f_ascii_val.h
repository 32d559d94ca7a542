#pragma once

#include <QWidget>

#include <array>

class QLineEdit;

// The converter window: one character shown as character, decimal, hexadecimal and binary.
// Editing any box rewrites the other three and hands the decimal text to the top window's
// byte box, which answers through receiveByteBoxText().
class F_ASCII_VAL : public QWidget {
  Q_OBJECT
public:
  explicit F_ASCII_VAL(QWidget *parent = nullptr);

  // INP_ASCII(0..3): Char, Dec, Hex, Bin.
  QLineEdit *box(int index) const;

  // The top window's byte box changed: the decimal box takes its text. While an update runs
  // the change is turned away by the guard, but the text still lands in the box.
  void receiveByteBoxText(const QString &text);

  // Shows the window non-modal at its fixed screen place, above other windows, and active.
  void openConverter();

  bool guardRaised() const { return m_updating; }

signals:
  // Sent from inside an update with the decimal box's text; the top window connects it
  // directly and may call receiveByteBoxText() back before the update ends.
  void writeByteBox(const QString &decimalText);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildBoxes();
  void buildCaptions();
  bool filterKey(int index, QEvent *event);
  void onBoxChanged(int index);
  void rewriteFrom(int index);
  void setRed(bool red);

  std::array<QLineEdit *, 4> m_boxes{};
  bool m_updating = false;
};
