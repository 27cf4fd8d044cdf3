#include "witness/lib/log/sql_db.h"

#include <algorithm>

#include "witness/lib/core/canonical_json.h"
#include "witness/lib/rows/log_rows.h"

namespace witness {

namespace {

// Text a row's column may be written as without a full encoding: none of these
// characters is escaped in canonical JSON.
bool plain_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '.' ||
           c == '_' || c == '-';
  });
}

}  // namespace

void SqlQuery::append_value(int col, std::string& out) const {
  switch (type(col)) {
    case SQLITE_INTEGER:
      out += std::to_string(get_integer(col));
      return;
    case SQLITE_TEXT: {
      const std::string_view text = get_bytes(col);
      if (plain_text(text)) {
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return;
      }
      try {
        out += dumps(Json(std::string(text)));
      } catch (const std::exception&) {
        out.push_back('!');
      }
      return;
    }
    case SQLITE_NULL:
      out += "null";
      return;
    default:
      // No canonical JSON: a byte no JSON reader takes.
      out.push_back('!');
  }
}

sqlite3* sql_connect(const std::string& name, int busy_seconds) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db != nullptr) sqlite3_close_v2(db);
    throw log::StorageError("dsn", "the database cannot be opened: " + why);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busy_seconds * 1000);
  return db;
}

}  // namespace witness
