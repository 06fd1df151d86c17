/*
 * Runs load_sqlite on small databases in a scratch folder and compares the loaded dataset, or its
 * error, as text made by show. make_database writes through the SQLite library directly, so the
 * test data does not depend on the loader. The cases of one test share one database, so each
 * relies on the queries before it having changed nothing. Every test makes its own folder, which
 * TempDir removes at the end, so the tests can run in any order.
 */
#include <openssl/evp.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "folv/vdp/datasource.hpp"
#include "source_files.hpp"

namespace folv::vdp {
namespace {

using testing::read_file;
using testing::show;
using testing::TempDir;

// A database holding `sql`, written through the library itself.
void make_database(const std::string& path, const char* sql) {
  // A failed ASSERT returns from this helper alone; the calling test still runs on.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  // The message is allocated by sqlite3_exec and has to be freed with sqlite3_free, after the
  // expectation has printed it. On success it is null, which sqlite3_free ignores.
  sqlite3_free(error);
  sqlite3_close(db);
}

// Row 1 has a NULL note and row 2 a NULL pic, so each of these columns mixes an empty cell with a
// value. The score 3 is written as an integer, but the REAL column stores it as 3.0, so it reads
// back as a float.
constexpr const char* kPeople =
    "CREATE TABLE t(id INTEGER, name TEXT, note TEXT, pic BLOB, score REAL);"
    "INSERT INTO t VALUES(1, 'Ann', NULL, x'0102', 2.5);"
    "INSERT INTO t VALUES(2, 'Bob', 'x', NULL, 3);";

std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest sets size to the digest's length, 32 bytes for SHA-256. The digest is raw bytes and
  // may contain zeros, so the string is built from pointer and length.
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), size);
}

std::string cli_count(const std::string& path) {
  // Needs the sqlite3 command-line tool on the PATH and a path without single quotes. Error output
  // is merged into the result, so a failure of the tool shows up in the compared text.
  std::string command = "sqlite3 '" + path + "' 'SELECT count(*) FROM t' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char chunk[256];
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, got);
  ::pclose(pipe);
  return out;
}

TEST(LoadSqlite, RowsAreTypedByStorageClass) {
  TempDir dir;
  const std::string path = dir / "d.db";
  make_database(path, kPeople);
  // The DELETE after the first statement must not run: the later query for id 1 would find no row.
  // A result without rows gives its column the type Text. Where two columns are both named a, show
  // looks cells up by name, so both print the later value, Ann.
  const struct {
    std::string_view query;
    std::string_view shown;
  } cases[] = {
      {"SELECT id, name, note, pic FROM t ORDER BY id",
       "id:Int name:Text note:Text pic:Text\n"
       "i:1 | t:Ann | - | t:<blob 2 bytes>\n"
       "i:2 | t:Bob | t:x | -"},
      {"SELECT score, score AS s2 FROM t ORDER BY id", "score:Float s2:Float\nf:2.5 | f:2.5\nf:3 | f:3"},
      {"SELECT id FROM t WHERE id = 1; DELETE FROM t", "id:Int\ni:1"},
      {"SELECT id FROM t WHERE id > 5", "id:Text"},
      {"SELECT id AS a, name AS a FROM t WHERE id = 1", "a:Int a:Text\nt:Ann | t:Ann"},
      {"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3) SELECT x FROM n",
       "x:Int\ni:1\ni:2\ni:3"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(load_sqlite(path, std::string(c.query))), c.shown) << c.query;
}

// Endless and swollen queries are stopped with the limit they passed: one that never yields
// a row at the time limit, one that yields rows without end at the row limit, and values
// past the text limits; a query cancelled while it runs stops at once.
TEST(LoadSqlite, QueriesAreStoppedAtTheirLimits) {
  TempDir dir;
  const std::string path = dir / "d.db";
  make_database(path, kPeople);
  const std::string endless = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) ";
  // Passing a limit is an error, reaching it is not: with 100 bytes a row, ten rows hold exactly
  // the 1000 bytes allowed, and row 11 is the one reported. The 2000000-byte value passes the 1
  // MiB cell limit, 1048576 bytes, with the default limits.
  const struct {
    std::string query;
    QueryLimits limits;
    std::string_view error;
  } cases[] = {
      {endless + "SELECT count(*) FROM n",
       {.time = std::chrono::milliseconds(200)},
       "SQLite error: the query ran longer than the limit of 0.2 s"},
      {endless + "SELECT x FROM n", {.rows = 1000}, "SQLite error: the query returns more than the limit of 1000 rows"},
      {"SELECT 1, printf('%.*c', 2000000, 'x')",
       {},
       "SQLite error: the value in row 1, column 2 holds 2000000 bytes of text, more than the limit of 1 MiB a cell"},
      {endless + "SELECT printf('%.*c', 100, 'x') FROM n",
       {.text = 1000},
       "SQLite error: the rows hold more than the limit of 1000 bytes of text, reached in row 11"},
      {endless + "SELECT count(*) FROM n", {.cancelled = [] { return true; }}, "SQLite error: the query was cancelled"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(load_sqlite(path, c.query, c.limits)), "error: " + std::string(c.error)) << c.query;
  }
}

// A database another connection holds locked is waited for, but not past a cancellation.
TEST(LoadSqlite, ACancelledQueryStopsWaitingForALockedDatabase) {
  TempDir dir;
  const std::string path = dir / "d.db";
  make_database(path, kPeople);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // BEGIN EXCLUSIVE takes the lock at once, without waiting for a first write, and keeps other
  // connections from reading until the COMMIT below.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(show(load_sqlite(path, "SELECT id FROM t", {.cancelled = [] { return true; }})),
            "error: SQLite error: the query was cancelled");
  // Well before the five seconds a lock is waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // The lock has to go before the last load, which has no cancellation to cut its wait short. That
  // load also shows the file is still readable.
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(show(load_sqlite(path, "SELECT id FROM t WHERE id = 1")), "id:Int\ni:1");
}

// The database is opened read-only, and a statement that would write or reach another
// database is refused before it runs.
TEST(LoadSqlite, RefusesEverythingButReading) {
  TempDir dir;
  const std::string path = dir / "d.db";
  make_database(path, kPeople);
  const std::string digest = sha256(read_file(path));
  const struct {
    std::string_view query;
    std::string_view error;
  } cases[] = {
      {"DELETE FROM t", "error: SQLite error: not authorized"},
      {"INSERT INTO t(id) VALUES(3)", "error: SQLite error: not authorized"},
      {"DROP TABLE t", "error: SQLite error: not authorized"},
      {"ATTACH 'other.db' AS o", "error: SQLite error: not authorized"},
      {"PRAGMA journal_mode = DELETE", "error: SQLite error: not authorized"},
      {"SELECT * FROM t WHERE id = ?", "error: SQLite error: the query has 1 parameters; none can be bound"},
      {"SELECT * FROM t WHERE id = :id", "error: SQLite error: the query has 1 parameters; none can be bound"},
      {"", "error: SQLite error: the query holds no statement"},
      {"-- only a comment", "error: SQLite error: the query holds no statement"},
      {"SELECT * FROM missing", "error: SQLite error: no such table: missing"},
      {"SELEC 1", "error: SQLite error: near \"SELEC\": syntax error"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(load_sqlite(path, std::string(c.query))), c.error) << c.query;
  // The digest covers the whole file, so it also catches a write that leaves the row count alone,
  // such as a changed journal mode. The count comes from a separate program, not from the loader.
  EXPECT_EQ(sha256(read_file(path)), digest);
  EXPECT_EQ(cli_count(path), "2\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "other.db"));
}

TEST(LoadSqlite, AMissingFileIsNotCreated) {
  TempDir dir;
  const std::string path = dir / "none.db";
  // An open with SQLite's defaults, as in make_database, would create the file, so its absence
  // afterwards shows that the loader opens differently.
  EXPECT_EQ(show(load_sqlite(path, "SELECT 1")), "error: SQLite error: unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A relative name that looks like a URI names a file, read with the options of every
// other file.
TEST(LoadSqlite, ANameStartingWithFileColonIsAFile) {
  TempDir dir;
  // The folder's absolute path comes first here, so this name does not start with "file:" and
  // SQLite takes it as a plain path.
  make_database(dir / "file:x.db", kPeople);
  const auto cwd = std::filesystem::current_path();
  // Only a relative name can start with "file:", so the folder must be the working directory
  // during both loads. That setting belongs to the whole process, so it is put back before the
  // results are checked.
  std::filesystem::current_path(dir.path());
  auto loaded = load_sqlite("file:x.db", "SELECT count(*) AS n FROM t");
  // Read as a URI, this would create y.db through mode=rwc. Read as a file name, it includes the
  // question mark and names nothing that exists, so the load fails.
  auto uri_like = load_sqlite("file:y.db?mode=rwc", "SELECT 1");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(show(loaded), "n:Int\ni:2");
  EXPECT_FALSE(uri_like);
  EXPECT_FALSE(std::filesystem::exists(dir / "y.db"));
}

}  // namespace
}  // namespace folv::vdp
