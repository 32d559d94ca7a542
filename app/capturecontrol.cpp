#include "capturecontrol.h"

#include "analyse.h"
#include "capturefile.h"
#include "dialogs.h"
#include "moniteur.h"
#include "portstatus.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

CaptureControl::CaptureControl(Analyse *top) : QObject(top), m_top(top) {
  Moniteur *m = top->moniteur();
  connect(m->BOUT_CAPTURE, &QPushButton::clicked, this, &CaptureControl::boutCaptureClicked);
  connect(m->CAPTURE, &QLineEdit::textChanged, this,
          [this, m] { m->BOUT_CAPTURE->setToolTip(capturePath()); });
  connect(m->TIM_COMMIT, &QTimer::timeout, this, &CaptureControl::commitTick);
  m->CAPTURE->installEventFilter(this);
  setCaptureOn(false);
}

CaptureControl::~CaptureControl() = default;

QString CaptureControl::name() const {
  return m_top->moniteur()->CAPTURE->text();
}

QString CaptureControl::capturePath() const {
  return m_top->configDirectory() + name() + ".TXT";
}

void CaptureControl::setCaptureOn(bool on) {
  m_captureOn = on;
  const QColor colour = on ? PortStatus::green() : PortStatus::red();
  m_top->moniteur()->CAPTURE->setStyleSheet(
      QString("QLineEdit { background-color: %1; }").arg(colour.name()));
}

void CaptureControl::boutCaptureClicked() {
  const QString current = name();
  if (current.trimmed().isEmpty())
    return;
  if (!m_captureOn) {
    // A name that would leave the configuration directory starts nothing.
    if (!CaptureFile::isUsableName(current))
      return;
    m_file = std::make_unique<CaptureFile>(m_top->configDirectory());
    m_file->start(current, m_top->settingsString(), QDateTime::currentDateTime());
    if (!CaptureFile::isPlain(current))
      m_top->moniteur()->TIM_COMMIT->start(1000);
    setCaptureOn(true);
    Dialogs::message(m_top->moniteur(), "Capture Serial Port activity",
                     "Capture Serial Port activity to: " + capturePath());
    return;
  }
  CLOSE_CAPTURE();
  setCaptureOn(false);
}

void CaptureControl::writeChunk(int NO_ECR, const QByteArray &displayText) {
  if (m_captureOn && m_file)
    m_file->writeChunk(name(), NO_ECR, displayText);
}

void CaptureControl::CLOSE_CAPTURE() {
  if (!m_captureOn || !m_file)
    return;
  m_file->close(QDateTime::currentDateTime());
}

void CaptureControl::commitTick() {
  if (m_captureOn && m_file)
    m_file->commit(name());
}

bool CaptureControl::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->text() == ".")
    return true;
  return QObject::eventFilter(watched, event);
}
