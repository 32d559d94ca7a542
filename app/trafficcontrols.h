#pragma once

#include <QColor>
#include <QObject>

class Analyse;

// Renders every chunk into the traffic view and runs the controls around
// it: the time-stamp switch, the character limit, the virtual side's colour
// buttons and the two ways of clearing the view.
class TrafficControls : public QObject {
  Q_OBJECT
public:
  explicit TrafficControls(Analyse *top);

  // Builds the display text, empties the view when the limit would be
  // passed, appends the text in the side's colour and returns it.
  QByteArray render(int NO_ECR, const QByteArray &LIGNE_CARAC);
  QColor virtualColour() const { return m_virtualColour; }
  double limit() const { return m_limit; }
  bool stampOn() const { return m_stampOn; }

  void limitChanged();
  void limitLeft();
  void timestampToggled(bool checked);
  void timestampPictureClicked();
  void colourClicked(int index);
  void flushAll();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  Analyse *m_top;
  QColor m_virtualColour = QColor(0, 0, 255);
  double m_limit = 25000;
  bool m_stampOn = false;
};
