// One app of the launcher's built-in catalogue, as the install steps and the
// window see it.
#pragma once

#include <string>

namespace pelmor {

struct CatalogEntry {
  std::string key;          // key in the feed's apps map and in installed.json
  std::string name;         // display name
  std::string id;           // program identifier: the program file is "<id>.exe"
  std::string description;  // one line under the name
  bool installer = false;   // the Windows download is an installer run with "/S"
  friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

}  // namespace pelmor
