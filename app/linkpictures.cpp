#include "linkpictures.h"

#include "analyse.h"

LinkPictures::LinkPictures(Analyse *top) : QObject(top), m_top(top) {}
