/*
 * Binds the monitor window's capture button and name box to the capture held by the session's
 * traffic pipeline. The box's text becomes the pipeline's capture name on each change, and the
 * button starts or stops the capture. The pipeline's captureOnChanged signal colours the box green
 * or red. A started capture whose name is not plain also runs a one-second timer that commits the
 * capture. Starts and failures are told in message boxes deferred to the event loop.
 */
#include "capturecontrol.h"

#include "capturefile.h"
#include "dialogs.h"
#include "portstatus.h"
#include "session.h"
#include "trafficpipeline.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

CaptureControl::CaptureControl(Moniteur *monitor, const Moniteur::CaptureParts &parts,
                               Session *session, QObject *parent)
    : QObject(parent), m_monitor(monitor), m_parts(parts), m_session(session),
      m_pipeline(session->pipeline()), m_commit(new QTimer(this)) {
  m_commit->setObjectName("TIM_COMMIT");
  // The pipeline takes the box's name at once, since textChanged only reports later edits.
  m_pipeline->setCaptureName(m_parts.CAPTURE->text());
  connect(m_parts.BOUT_CAPTURE, &QPushButton::clicked, this, &CaptureControl::boutCaptureClicked);
  connect(m_parts.CAPTURE, &QLineEdit::textChanged, this, [this](const QString &name) {
    m_pipeline->setCaptureName(name);
    m_parts.BOUT_CAPTURE->setToolTip(capturePath());
  });
  connect(m_commit, &QTimer::timeout, this, &CaptureControl::commitTick);
  connect(m_pipeline, &TrafficPipeline::captureOnChanged, this, &CaptureControl::showCaptureOn);
  // Said once the relay's chunk is through: the box waits for its OK.
  connect(m_pipeline, &TrafficPipeline::captureFailed, this, [this](const QString &reason) {
    m_commit->stop();
    QTimer::singleShot(0, this, [this, reason] {
      Dialogs::message(m_monitor, "Capture Serial Port activity",
                       "The capture has stopped: " + reason);
    });
  });
  m_parts.CAPTURE->installEventFilter(this);
  setCaptureOn(false);
}

bool CaptureControl::CAPTURE_ON() const {
  return m_pipeline->captureOn();
}

QString CaptureControl::capturePath() const {
  return m_pipeline->capturePath();
}

QString CaptureControl::settingsString() const {
  return m_session->settings().settingsString();
}

void CaptureControl::setCaptureOn(bool on) {
  m_pipeline->setCaptureOn(on);
}

void CaptureControl::showCaptureOn(bool on) {
  const QColor colour = on ? PortStatus::green() : PortStatus::red();
  m_parts.CAPTURE->setStyleSheet(QString("QLineEdit { background-color: %1; }").arg(colour.name()));
}

void CaptureControl::boutCaptureClicked() {
  const QString current = m_parts.CAPTURE->text();
  // An empty or blank name does nothing, whether or not a capture runs.
  if (current.trimmed().isEmpty())
    return;
  if (!m_pipeline->captureOn()) {
    if (start())
      announce();
    return;
  }
  CLOSE_CAPTURE();
  setCaptureOn(false);
}

void CaptureControl::startNow(const QString &name) {
  m_parts.CAPTURE->setText(name);
  // Nothing happens for a blank name, a capture already on, or a failed start; the announcement
  // waits for the event loop.
  if (name.trimmed().isEmpty() || m_pipeline->captureOn() || !start())
    return;
  QTimer::singleShot(0, this, &CaptureControl::announce);
}

bool CaptureControl::start() {
  // A name that would leave the configuration directory starts nothing.
  if (!m_pipeline->startCapture(settingsString()))
    return false;
  if (!CaptureFile::isPlain(m_parts.CAPTURE->text()))
    m_commit->start(1000);
  return true;
}

void CaptureControl::announce() {
  QString text = "Capture Serial Port activity to: " + capturePath();
  // The capture runs and takes the file at a later reopen, but nothing is
  // written until then: the user is told why.
  const CaptureFile *file = m_pipeline->captureFile();
  if (file && !file->isOpen() && !file->error().isEmpty())
    text += "\n\nNothing is written for now: " + file->error();
  Dialogs::message(m_monitor, "Capture Serial Port activity", text);
}

void CaptureControl::CLOSE_CAPTURE() {
  m_pipeline->closeCapture();
}

void CaptureControl::showFolderTip(const QString &directory) {
  m_parts.BOUT_CAPTURE->setToolTip(directory);
}

void CaptureControl::commitTick() {
  m_pipeline->commitCapture();
}

bool CaptureControl::eventFilter(QObject *watched, QEvent *event) {
  // A typed "." is swallowed, so the name box never receives one from the keyboard.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->text() == ".")
    return true;
  return QObject::eventFilter(watched, event);
}
