#pragma once

#include <QObject>

class Analyse;

class SendControl : public QObject {
  Q_OBJECT
public:
  explicit SendControl(Analyse *top);

private:
  Analyse *m_top;
};
