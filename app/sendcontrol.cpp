#include "sendcontrol.h"

#include "analyse.h"

SendControl::SendControl(Analyse *top) : QObject(top), m_top(top) {}
