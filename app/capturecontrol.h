#pragma once

#include <QObject>

#include <memory>

class Analyse;
class CaptureFile;

// The capture button, the file-name box and the commit timer. CAPTURE_ON is
// true from a start to its stop; the name box is green while it is.
class CaptureControl : public QObject {
  Q_OBJECT
public:
  explicit CaptureControl(Analyse *top);
  ~CaptureControl() override;

  bool CAPTURE_ON() const { return m_captureOn; }
  void setCaptureOn(bool on);
  QString capturePath() const;

  void boutCaptureClicked();
  void writeChunk(int NO_ECR, const QByteArray &displayText);
  void CLOSE_CAPTURE();
  void commitTick();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QString name() const;

  Analyse *m_top;
  std::unique_ptr<CaptureFile> m_file;
  bool m_captureOn = false;
};
