#pragma once

#include <QObject>

class Analyse;

class PauseControl : public QObject {
  Q_OBJECT
public:
  explicit PauseControl(Analyse *top);

private:
  Analyse *m_top;
};
