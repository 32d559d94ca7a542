#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QLabel;

// An underlined link on a white surface. A left press raises GoToURL, through
// which the holder may change or cancel the address, and then hands the
// address to the desktop's default handler. The program's windows keep their
// instances hidden and press them from code, with lblURL_MouseDown(1, 1, 1, 1).
class URLLink : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Text READ Text WRITE setText)
  Q_PROPERTY(QString URL READ URL WRITE setURL)
  Q_PROPERTY(bool ShowToolTip READ ShowToolTip WRITE setShowToolTip)

public:
  explicit URLLink(QWidget *parent = nullptr);

  QString Text() const;
  void setText(const QString &text);
  QString URL() const;
  void setURL(const QString &url);
  bool ShowToolTip() const;
  void setShowToolTip(bool show);

  QLabel *lblURL() const { return m_label; }

  // Button is a mask (1 left, 2 right, 4 middle); only its left bit matters.
  // Shift, x and y are taken for the sake of callers and ignored.
  void lblURL_MouseDown(qint16 button, qint16 shift, float x, float y);

  // Stored properties under "Text", "URL" and "ShowToolTip"; keys match
  // without regard to case. A value that cannot be read as its type makes the
  // whole load fall back to the new-instance defaults. Saving leaves out every
  // value equal to its default.
  void readProperties(const QVariantMap &stored);
  QVariantMap writeProperties() const;
  // Each property name once, the most recently marked last.
  QStringList changedProperties() const { return m_changed; }

  // Opens an address. Returns false only when the desktop could not be
  // reached at all, with the reason in errorText and errorNumber; a handler
  // that merely fails to open the address still counts as success.
  using Opener = std::function<bool(const QString &address, QString *errorText, int *errorNumber)>;
  static void setOpener(Opener opener);
  static void resetOpener();
  // Shows a modal message with an OK button only.
  using MessageBox = std::function<void(const QString &title, const QString &text)>;
  static void setMessageBox(MessageBox box);
  static void resetMessageBox();

signals:
  // References: handlers must be connected directly to change the address or
  // to cancel. Raised once per left press, cancel false on entry.
  void GoToURL(QString &url, bool &cancel);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void applyDefaults();
  void refreshToolTip();
  void markChanged(const QString &name);
  static void openAddress(const QString &address);
  static void resetPointer();

  QLabel *m_label = nullptr;
  QString m_url;
  bool m_showToolTip = false;
  QStringList m_changed;
};
