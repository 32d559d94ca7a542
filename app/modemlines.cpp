#include "modemlines.h"

#include "analyse.h"

ModemLines::ModemLines(Analyse *top) : QObject(top), m_top(top) {}
