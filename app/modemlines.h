#pragma once

#include <QObject>

class Analyse;

class ModemLines : public QObject {
  Q_OBJECT
public:
  explicit ModemLines(Analyse *top);

private:
  Analyse *m_top;
};
