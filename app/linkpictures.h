#pragma once

#include <QObject>

class Analyse;

class LinkPictures : public QObject {
  Q_OBJECT
public:
  explicit LinkPictures(Analyse *top);

private:
  Analyse *m_top;
};
