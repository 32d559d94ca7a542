#pragma once

#include "moniteur.h"

#include <QObject>

class QTimer;
class Session;
class TrafficPipeline;

// The capture button, the file-name box and the commit timer, over the
// capture that the traffic pipeline holds. CAPTURE_ON is true from a start
// to its stop; the name box is green while it is.
class CaptureControl : public QObject {
  Q_OBJECT
public:
  CaptureControl(Moniteur *monitor, const Moniteur::CaptureParts &parts, Session *session,
                 QObject *parent = nullptr);

  bool CAPTURE_ON() const;
  void setCaptureOn(bool on);
  QString capturePath() const;

  void boutCaptureClicked();
  // Starts a capture under `name` as the button does, at once, so that it
  // takes every chunk still on its way to the windows; the message box that
  // says so waits for the event loop.
  void startNow(const QString &name);
  void CLOSE_CAPTURE();
  // The capture button tells the folder captures go to, until the name changes.
  void showFolderTip(const QString &directory);
  void commitTick();
  // TIM_COMMIT: idle until a tagged capture starts, then every 1000 ms.
  QTimer *commitTimer() const { return m_commit; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void showCaptureOn(bool on);
  bool start();
  void announce();
  QString settingsString() const;

  Moniteur *m_monitor;
  Moniteur::CaptureParts m_parts;
  Session *m_session;
  TrafficPipeline *m_pipeline;
  QTimer *m_commit;
};
