// The user's full name from the account database.
#pragma once

#include <string>

namespace deskpanels::account {

// The full name held in an account's GECOS field: its first comma-separated
// part, with '&' standing for the login name with a capital first letter (the
// old BSD convention); the login name itself when that part is empty.
std::string FullNameFromGecos(const std::string& gecos, const std::string& loginName);

// The calling process's user: getpwuid_r of the real user id; where the
// account database has no entry, $USER or $LOGNAME, else "".
std::string CurrentFullUserName();

}  // namespace deskpanels::account
