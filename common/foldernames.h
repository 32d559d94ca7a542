#pragma once

#include <QString>

// Names typed for the files the program keeps in its configuration folder
// (configurations and captures): the name becomes part of a path there.
class FolderNames {
public:
  // False when the name holds "/" or a NUL, with which it could reach a file
  // outside the folder or another file than the one named.
  static bool staysInFolder(const QString &name);
};
