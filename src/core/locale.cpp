/*
 * Compares the C library's codeset name for the current locale with two case-sensitive UTF-8
 * spellings.
 */
#include "core/locale.h"

#include <langinfo.h>

#include <cstring>

namespace varnelodium {

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace varnelodium
