/*
 * Emits droppingDown before each popup, so listeners can refill the list first.
 */
#include "portbox.h"

PortBox::PortBox(QWidget *parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
}

void PortBox::showPopup() {
  emit droppingDown();
  QComboBox::showPopup();
}
