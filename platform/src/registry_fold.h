#pragma once
// Case folding of registry names: the store compares names by this key, so
// "RemoteSensor" and "remotesensor" name one value, as on Windows.
#include <string>
#include <string_view>

namespace plat::registry {

// UTF-8 of the name with letters mapped to upper case (ASCII, Latin-1,
// Greek and Cyrillic; other characters compare exactly).
std::string foldName(std::u16string_view name);

}  // namespace plat::registry
