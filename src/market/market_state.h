// The marketplace's state that lives from one command to the next: the logged-in shop's cookies
// and the login that got them. The program's process state holds the one instance, which the
// commands take by reference; a test makes its own. Window's thread.
#pragma once

#include "text/text.h"

namespace quillax {

struct MarketState {
  // Cookies of the logged-in shop in cookie-text form; empty before the first login.
  Text cookie_jar;
  // The account (编辑框1) of the last successful login; empty before it.
  Text account;
  // The password (编辑框2) of that login, for a timed run to log in again when the marketplace
  // ends the session. Kept in memory only: never written to a file, the log or the record.
  Text password;
};

}  // namespace quillax
