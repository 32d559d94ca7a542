#include "recordingcontrols.h"

#include "controlplace.h"
#include "dialogs.h"
#include "session.h"
#include "sessionrecorder.h"
#include "startoptions.h"
#include "timelinemodel.h"
#include "trafficcontrols.h"
#include "trafficpipeline.h"
#include "twips.h"

#include <QEvent>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace {

const QString kTitle = "Record the conversation";

// The recorder's reasons are phrases that name the file and the system's
// words; a message box shows one as a sentence of its own.
QString sentence(QString reason) {
  if (!reason.isEmpty())
    reason[0] = reason[0].toUpper();
  return reason;
}

QString askWhereToRecord(QWidget *parent, const QString &folder) {
  return QFileDialog::getSaveFileName(parent, "Record the conversation to",
                                      folder + "recording.jsonl",
                                      "Recordings (*.jsonl);;All files (*)");
}

} // namespace

RecordingControls::RecordingControls(QWidget *top, Session *session, TrafficControls *traffic,
                                     QObject *parent)
    : QObject(parent), m_top(top), m_session(session), m_traffic(traffic),
      m_recorder(session->recorder()) {
  m_chooser = [this](QWidget *parent, bool) {
    return askWhereToRecord(parent, m_session->directory());
  };
  m_record =
      placeControl<QPushButton>(top, "B_RECORD", Twips::rect(kRecordLeft, kTop, kWidth, kHeight));
  m_record->setCheckable(true);
  m_timelineButton = placeControl<QPushButton>(top, "B_TIMELINE",
                                               Twips::rect(kTimelineLeft, kTop, kWidth, kHeight));
  m_timelineButton->setText("Timeline");
  m_timelineButton->setToolTip("Show the conversation as a table, live or from a recording");
  connect(m_record, &QPushButton::clicked, this, &RecordingControls::recordClicked);
  connect(m_timelineButton, &QPushButton::clicked, this, &RecordingControls::showTimeline);
  connect(m_recorder, &SessionRecorder::recordingChanged, this, &RecordingControls::showRecording);
  connect(m_recorder, &SessionRecorder::failed, this, &RecordingControls::tellFailure);
  // The timeline is one of the monitor's windows: it goes with the others.
  connect(session, &Session::unloaded, this, [this] {
    if (m_timeline)
      m_timeline->close();
  });
  showRecording(m_recorder->isOn());
}

RecordingControls::~RecordingControls() {
  if (m_timeline)
    m_timeline->removeEventFilter(this);
  setLive(false);
}

void RecordingControls::setFileChooser(TimelineWindow::FileChooser chooser) {
  m_chooser = chooser;
  m_timelineChooser = std::move(chooser);
  if (m_timeline)
    m_timeline->setFileChooser(m_timelineChooser);
}

void RecordingControls::recordClicked() {
  if (m_recorder->isOn()) {
    m_recorder->stop();
  } else {
    const QString path = m_chooser(m_top, true);
    if (!path.isEmpty() && !m_recorder->start(path))
      Dialogs::message(m_top, kTitle, sentence(m_recorder->error()));
  }
  // A click toggles the button; the recorder alone says whether it is on.
  showRecording(m_recorder->isOn());
}

void RecordingControls::showRecording(bool on) {
  m_record->setChecked(on);
  m_record->setText(on ? "\u25CF REC" : "Record\u2026");
  m_record->setStyleSheet(on ? "QPushButton { color: #d00000; font-weight: bold; }" : QString());
  m_record->setToolTip(on ? "Recording to " + m_recorder->path() + "\nClick to stop"
                          : "Record the conversation to a file (JSON Lines)");
}

// Told once the delivery that failed is over: the box waits for its OK.
void RecordingControls::tellFailure(const QString &reason) {
  QTimer::singleShot(0, this,
                     [this, reason] { Dialogs::message(m_top, kTitle, sentence(reason)); });
}

TimelineWindow *RecordingControls::timeline() {
  if (m_timeline)
    return m_timeline.get();
  m_timeline = std::make_unique<TimelineWindow>();
  m_timeline->setObjectName("TIMELINE");
  if (m_timelineChooser)
    m_timeline->setFileChooser(m_timelineChooser);
  m_timeline->placeBeside(m_top);
  m_timeline->installEventFilter(this);
  // A recording from disk takes the window's table: the live rows stop.
  connect(m_timeline.get(), &TimelineWindow::openingRecording, this, [this] {
    m_fromDisk = true;
    setLive(false);
  });
  return m_timeline.get();
}

void RecordingControls::showTimeline() {
  TimelineWindow *window = timeline();
  window->setTable(m_session->pipeline()->table());
  window->setAppColour(m_traffic->virtualColour());
  if (!m_live) {
    // Rows of a recording opened from disk make way; earlier live rows stay.
    if (std::exchange(m_fromDisk, false))
      window->model()->clear();
    window->setWindowTitle("Timeline - live session");
    setLive(true);
  }
  window->show();
  window->raise();
  window->activateWindow();
}

void RecordingControls::setLive(bool live) {
  if (live == m_live || !m_recorder)
    return;
  m_live = live;
  if (live) {
    connect(m_recorder, &SessionRecorder::chunkSeen, m_timeline.get(), &TimelineWindow::addChunk);
    connect(m_recorder, &SessionRecorder::eventSeen, m_timeline.get(), &TimelineWindow::addEvent);
  } else {
    disconnect(m_recorder, nullptr, m_timeline.get(), nullptr);
  }
  m_recorder->setLive(live);
}

void RecordingControls::useStartOptions(const StartOptions &options) {
  if (options.timeline)
    showTimeline();
}

// Closing the window ends the live feed; a window the user only minimized
// (a spontaneous hide) keeps it.
bool RecordingControls::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_timeline.get() && event->type() == QEvent::Hide && !event->spontaneous())
    setLive(false);
  return QObject::eventFilter(watched, event);
}
