#pragma once

class QWidget;

// A window whose title bar shows no maximize button but that the window
// manager still lets the program maximize. Qt says both with one flag: a
// window without the button gets Motif hints that also take the maximize
// function away, and window managers such as mutter then refuse the
// program's own maximize request. On X this sets the hints itself; other
// window systems keep what Qt gives them.
class MaximizeHints {
public:
  static void keepMaximizeWithoutButton(QWidget *window);
};
