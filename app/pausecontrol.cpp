#include "pausecontrol.h"

#include "analyse.h"

PauseControl::PauseControl(Analyse *top) : QObject(top), m_top(top) {}
