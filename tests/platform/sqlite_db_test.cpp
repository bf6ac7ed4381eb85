// The SQLite wrapper's kept statements: a use that ends leaves nothing behind for the next, and a second use
// of the same text while the first is still open reads on its own.
#include "platform/sqlite_db.hpp"

#include <gtest/gtest.h>

namespace {
struct SqliteDbTest : ::testing::Test {
    // The test framework builds a new fixture for each test, so each one starts with its own
    // in-memory database and rows inserted by one test cannot reach another.
    Sqlite::Connection db{":memory:", false, 100};
    void SetUp() override {
        db.Exec("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER);"
                "INSERT INTO t VALUES ('a', 1), ('b', 2), ('c', 3);");
    }
};
// Shared so that several statements are opened with exactly the same text, which is the case the
// kept statements have to handle.
const std::string kAll = "SELECT k FROM t ORDER BY k";
} // namespace

TEST_F(SqliteDbTest, ASecondUseWhileTheFirstIsOpenReadsFromTheStart) {
    Sqlite::Statement outer(db, kAll);
    ASSERT_TRUE(outer.Step());
    EXPECT_EQ(outer.Text(0), "a");
    {
        Sqlite::Statement inner(db, kAll);
        std::string seen;
        while (inner.Step()) seen += inner.Text(0);
        // The outer statement already stands on "a"; an inner one sharing its cursor would see
        // just "bc".
        EXPECT_EQ(seen, "abc");
    }
    ASSERT_TRUE(outer.Step());
    EXPECT_EQ(outer.Text(0), "b") << "the inner read must not move the outer one";
}

TEST_F(SqliteDbTest, AKeptStatementStartsOverWithItsBindingsCleared) {
    {
        // The block ends this statement's use before the same text is opened again below, so "b"
        // must not still be bound there.
        Sqlite::Statement s(db, "SELECT v FROM t WHERE k = ?");
        s.Bind(std::string("b"));
        ASSERT_TRUE(s.Step());
        EXPECT_EQ(s.Int(0), 2);
    }
    Sqlite::Statement again(db, "SELECT v FROM t WHERE k = ?");
    EXPECT_FALSE(again.Step()) << "an unbound parameter is NULL, which matches no key";
    Sqlite::Statement all(db, kAll);
    ASSERT_TRUE(all.Step());
    Sqlite::Statement echo(db, "SELECT ?");
    echo.BindNullIfEmpty("");
    ASSERT_TRUE(echo.Step());
    EXPECT_TRUE(echo.IsNull(0));
    EXPECT_EQ(echo.Text(0), "");
}

TEST_F(SqliteDbTest, FailuresAreErrorsAndADuplicateKeyIsAnAnswer) {
    Sqlite::Statement insert(db, "INSERT INTO t VALUES (?, ?)");
    // The chained calls fill the two parameters in order: "a" for k, which the setup already
    // inserted, and 9 for v.
    insert.Bind(std::string("a")).Bind(int64_t(9));
    EXPECT_FALSE(insert.Execute()) << "a key already taken";
    try {
        Sqlite::Statement bad(db, "SELECT v FROM nowhere");
        FAIL() << "a statement that does not prepare must throw";
    } catch (const Sqlite::Error& e) {
        EXPECT_EQ(std::string(e.what()), "sqlite: " + e.message);
        EXPECT_NE(e.message.find("nowhere"), std::string::npos) << e.message;
    }
    // One value for a table of two columns is a malformed statement, so this throws, unlike the
    // duplicate key above.
    EXPECT_THROW(db.Exec("INSERT INTO t VALUES ('z')"), Sqlite::Error);
    EXPECT_FALSE(db.TryExec("ROLLBACK")) << "no transaction is open";
    EXPECT_THROW(Sqlite::Connection("/nonexistent-folder/x.sqlite", false, 100), Sqlite::Error);
}
