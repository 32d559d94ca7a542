#include "helpoverlay.h"

#include "analyse.h"

HelpOverlay::HelpOverlay(Analyse *top) : QObject(top), m_top(top) {}
