#pragma once

#include "timelinewindow.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QPushButton;
class QWidget;
class Session;
class SessionRecorder;
class TrafficControls;
struct StartOptions;

// The record button and the timeline button of the top window, over the
// session's recorder. The record button starts a recording to a file the
// user picks and stops it; its caption follows the recorder, whoever
// started or ended the recording. The timeline button shows the live
// session in the timeline window; the recorder feeds it only while that
// window is open, so an unwatched session costs nothing.
class RecordingControls : public QObject {
  Q_OBJECT
public:
  // Both sit in the strip under the byte converter's button and the byte
  // box, which no control of the top window uses (twips).
  static constexpr int kTop = 1470;
  static constexpr int kHeight = 300;
  static constexpr int kRecordLeft = 15;
  static constexpr int kTimelineLeft = 1185;
  static constexpr int kWidth = 1140;

  RecordingControls(QWidget *top, Session *session, TrafficControls *traffic,
                    QObject *parent = nullptr);
  ~RecordingControls() override;

  // Asks for the file to record to (save true) and, in the timeline window,
  // for a recording to open (save false) or a file to export to (save true),
  // instead of the file dialogs; an empty answer is a cancel. For tests.
  void setFileChooser(TimelineWindow::FileChooser chooser);
  // Opens the timeline window (or brings it forward) on the live session.
  void showTimeline();
  // What the command line asks of these controls at start: --timeline.
  void useStartOptions(const StartOptions &options);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void recordClicked();
  void showRecording(bool on);
  void tellFailure(const QString &reason);
  TimelineWindow *timeline();
  void setLive(bool live);

  QWidget *m_top;
  Session *m_session;
  TrafficControls *m_traffic;
  // The session goes before this binder when the top window is destroyed.
  QPointer<SessionRecorder> m_recorder;
  QPushButton *m_record;
  QPushButton *m_timelineButton;
  std::unique_ptr<TimelineWindow> m_timeline;
  TimelineWindow::FileChooser m_chooser; // where to record
  // Given for the timeline too; without it the timeline asks with its own
  // dialogs, one to open a file and one to export to, never with the
  // recording's.
  TimelineWindow::FileChooser m_timelineChooser;
  bool m_live = false;
  // The window shows a recording opened from disk, not the live session.
  bool m_fromDisk = false;
};
