#include "apps/common/shell.h"

#include <QDesktopServices>

namespace apps {

bool openInShell(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace apps
