/*
 * Finds a display name for the process's user, taking the account entry first and the environment
 * only when the lookup gives none.
 */
#include "account_name.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace deskpanels::account {

std::string FullNameFromGecos(const std::string& gecos, const std::string& loginName) {
  // Without a comma, find gives npos and substr keeps the whole field.
  const std::string first = gecos.substr(0, gecos.find(','));
  std::string name;
  for (char c : first) {
    if (c == '&') {
      std::string capitalised = loginName;
      if (!capitalised.empty()) {
        // With login "anna", "& Smith" becomes "Anna Smith"; the unsigned cast matters because
        // toupper is undefined for negative values other than EOF.
        capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
      }
      name += capitalised;
    } else {
      name += c;
    }
  }
  const auto notBlank = name.find_first_not_of(" \t");
  if (notBlank == std::string::npos) {
    return loginName;
  }
  name.erase(0, notBlank);
  name.erase(name.find_last_not_of(" \t") + 1);
  return name;
}

std::string CurrentFullUserName() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  // Some account databases (LDAP, large GECOS fields) need more than suggested.
  while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    // From 4096 bytes, eight doublings reach the 1 MiB limit; if that is still too small, the
    // environment decides.
    buffer.resize(buffer.size() * 2);
  }
  if (error == 0 && found != nullptr) {
    // The entry's strings live in buffer, so they are copied before it goes.
    return FullNameFromGecos(found->pw_gecos ? found->pw_gecos : "", found->pw_name ? found->pw_name : "");
  }
  for (const char* variable : {"USER", "LOGNAME"}) {
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
      return value;
    }
  }
  return "";
}

}  // namespace deskpanels::account
