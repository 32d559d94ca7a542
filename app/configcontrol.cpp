#include "configcontrol.h"

#include "analyse.h"
#include "presets.h"
#include "tableeditor.h"
#include "tablegrid.h"

ConfigControl::ConfigControl(Analyse *top) : QObject(top), m_top(top) {}

void ConfigControl::SAVE_CONFIG() {}

void ConfigControl::LOAD_CONFIG() {
  m_top->editor()->dropSelection();
  m_top->grid()->apply(Presets::ascii2());
}

void ConfigControl::INI_NOM() {}
