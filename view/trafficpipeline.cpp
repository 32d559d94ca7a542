#include "trafficpipeline.h"

#include "displaysplit.h"
#include "entrylengths.h"
#include "timeofday.h"
#include "trafficrenderer.h"

TrafficPipeline::TrafficPipeline(QObject *parent) : QObject(parent) {
  m_stamp.lastStampTime = TimeOfDay::now();
}

TrafficPipeline::~TrafficPipeline() = default;

void TrafficPipeline::setDirectory(const QString &directory) {
  m_directory = directory;
}

void TrafficPipeline::show(int side, const QByteArray &chunk) {
  show(side, chunk, m_stampOn ? TimeOfDay::now() : 0);
}

void TrafficPipeline::show(int side, const QByteArray &chunk, qint64 takenAt) {
  // A chunk of bytes with huge table entries goes through in parts, so no
  // display text outgrows what memory should hold at once.
  const std::shared_ptr<const DisplayTable::Entries> table = m_table.snapshot();
  // The lengths are worked out again only once the table has been edited.
  if (table != m_measuredTable) {
    m_lengths = std::make_shared<const EntryLengths>(*table);
    m_measuredTable = table;
  }
  for (const QByteArray &part : DisplaySplit::parts(chunk, *m_lengths)) {
    const DisplayText text(TrafficRenderer::stampText(side, m_stampOn, takenAt, m_stamp), part,
                           table, m_lengths);
    const bool capturing = m_captureOn && m_file;
    // Made before it is handed on, so that the view shares the capture's text.
    if (capturing)
      text.text();
    emit displayed(side, text);
    if (capturing) {
      m_file->writeChunk(m_captureName, side, text.text());
      checkCapture();
    }
  }
}

void TrafficPipeline::checkCapture() {
  if (!m_file->failed() || !m_captureOn)
    return;
  setCaptureOn(false);
  emit captureFailed(m_file->error());
}

QString TrafficPipeline::capturePath() const {
  return m_directory + m_captureName + ".TXT";
}

bool TrafficPipeline::startCapture(const QString &settings, const QDateTime &now) {
  if (!CaptureFile::isUsableName(m_captureName))
    return false;
  m_file = std::make_unique<CaptureFile>(m_directory);
  m_file->start(m_captureName, settings, now);
  setCaptureOn(true);
  return true;
}

bool TrafficPipeline::startStreamCapture(int fd, const QString &settings, const QDateTime &now) {
  m_file = std::make_unique<CaptureFile>(m_directory);
  m_file->startStream(fd, settings, now);
  if (!m_file->isOpen())
    return false;
  setCaptureOn(true);
  return true;
}

void TrafficPipeline::closeCapture(const QDateTime &now) {
  if (m_captureOn && m_file) {
    m_file->close(now);
    checkCapture();
  }
}

void TrafficPipeline::setCaptureOn(bool on) {
  m_captureOn = on;
  emit captureOnChanged(on);
}

void TrafficPipeline::commitCapture() {
  if (m_captureOn && m_file)
    m_file->commit(m_captureName);
}
