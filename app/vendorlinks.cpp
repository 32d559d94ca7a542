#include "vendorlinks.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

namespace {

const char *const kProductName = "Ostrel Serial Port Monitor";
const char *const kWebAddress = "www.ostrel.example";
const char *const kVersion = "Ver.: 5.0A";

// The manual ships beside the program: installed under share/, or in the
// source tree's docs/ when run from a build folder.
QString manualFile(const QString &page) {
  const QString appDir = QCoreApplication::applicationDirPath();
  const QStringList candidates = {appDir + "/../share/doc/ostrel-monitor/manual/" + page,
                                  appDir + "/../docs/manual/" + page,
                                  appDir + "/../../docs/manual/" + page,
                                  QStringLiteral(OSTREL_SOURCE_DIR) + "/docs/manual/" + page};
  for (const QString &c : candidates) {
    if (QFileInfo::exists(c))
      return QFileInfo(c).canonicalFilePath();
  }
  return candidates.first();
}

} // namespace

QString VendorLinks::webAddress() {
  return kWebAddress;
}

QString VendorLinks::documentationPage() {
  return QUrl::fromLocalFile(manualFile("documentation.html")).toString();
}

QString VendorLinks::homePage() {
  return QUrl::fromLocalFile(manualFile("index.html")).toString();
}

QString VendorLinks::topCaption() {
  return QString("%1          %2          %3").arg(kProductName, kWebAddress, kVersion);
}

QString VendorLinks::monitorCaption() {
  return QString("%1          %2").arg(kProductName, kWebAddress);
}
