#pragma once

#include "displaytext.h"
#include "moniteur.h"

#include <QColor>
#include <QObject>

class Relay;
class TrafficPipeline;

// Shows the pipeline's display texts in the traffic view and runs the
// controls around it: the time-stamp switch, the character limit, the
// virtual side's colour buttons and the two ways of clearing the view.
class TrafficControls : public QObject {
  Q_OBJECT
public:
  TrafficControls(Moniteur *monitor, const Moniteur::TrafficParts &parts, TrafficPipeline *pipeline,
                  Relay *relay, QObject *parent = nullptr);

  QColor virtualColour() const { return m_virtualColour; }
  double limit() const;
  bool stampOn() const;

  void limitChanged();
  void limitLeft();
  void timestampToggled(bool checked);
  void timestampPictureClicked();
  void colourClicked(int index);
  void flushAll();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Empties the view when the limit would be passed, then appends the text
  // in the side's colour.
  void showText(int NO_ECR, const DisplayText &displayText);

  Moniteur *m_monitor;
  Moniteur::TrafficParts m_parts;
  TrafficPipeline *m_pipeline;
  Relay *m_relay;
  QColor m_virtualColour = QColor(0, 0, 255);
};
