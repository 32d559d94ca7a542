/*
 * Accepts a name only when it holds no slash and no NUL.
 */
#include "foldernames.h"

bool FolderNames::staysInFolder(const QString &name) {
  return !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}
