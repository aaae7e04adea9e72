#pragma once
// Opens a document or an address with the desktop's program for it
// (QDesktopServices: tests register their own handler for the scheme).
#include <QUrl>

namespace apps {

bool openInShell(const QUrl& url);

}  // namespace apps
