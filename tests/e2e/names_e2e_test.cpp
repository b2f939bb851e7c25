// Names the tool may pass to the library: a database name beyond ASCII, and
// server names with characters a folder name cannot hold as they are. Each
// reaches exactly its own file, beside decoys that a name changed on the way
// (a character dropped or replaced, a separator taken as one) would reach.
//
// Under Wine (TARNWICK_E2E_WINDOWS=1) the tool's arguments come to it in the
// ANSI code page Wine derives from the locale: with C.UTF-8, code page 1252,
// which holds the ü of Müller (as 0xFC, which is not UTF-8), so the stand-in
// must convert the name before it opens the file.
#include "tests/e2e/e2e_fixture.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class Names : public ToolTest {
  protected:
    void SetUp() override {
        env["LANG"] = "C.UTF-8";
        env["LC_ALL"] = "C.UTF-8";
    }

    // A database of the given number of stubs, deleted yesterday.
    void make_stubs(const std::string& file, int stubs) {
        fs::create_directories(fs::path(file).parent_path());
        std::vector<NoteRow> rows;
        for (int i = 1; i <= stubs; ++i) {
            rows.push_back({i * 4, 1, utc_ms("2026-11-30T10:00:00Z"), 1});
        }
        make_notes_db(file, rows);
    }
};

// A name beyond ASCII opens its own file, not the one its letters resemble.
TEST_F(Names, ADatabaseNameBeyondAsciiOpensItsOwnFile) {
    make_stubs(db("M\xC3\xBCller.ndb"), 2); // Müller.ndb, in UTF-8 on disk
    make_stubs(db("Muller.ndb"), 3);
    make_stubs(db("M?ller.ndb"), 4);
    ProcessResult r = run({"M\xC3\xBCller.ndb", "/r"});
    EXPECT_EQ(r.out, "\n2 stubs removed\n" + count_lines(2));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(read_notes(db("M\xC3\xBCller.ndb")).empty());
    EXPECT_EQ(read_notes(db("Muller.ndb")).size(), 3u);
}

// A server's databases are in one folder under servers/, named after the
// server with each character that a folder name cannot hold as it is, or
// that would step out of servers/ or make two servers one folder, written
// %XX: "srv1/Org" is servers/srv1%2FOrg, never servers/srv1/Org.
TEST_F(Names, EachServerNameHasAFolderOfItsOwnUnderServers) {
    const struct {
        const char* server;
        const char* folder;
        std::vector<std::string> decoys; // where a name taken as it is would lead
    } cases[] = {
        {"srv1/Org", "srv1%2FOrg", {"srv1/Org"}},
        {"srv1\\Org", "srv1%5COrg", {"srv1\\Org", "srv1/Org"}},
        {"srv2/../srv3", "srv2%2F..%2Fsrv3", {"srv2", "srv3"}},
        {"a:b", "a%3Ab", {"a:b"}},
        {"100%", "100%25", {"100%"}},
        {"srv4.", "srv4%2E", {"srv4.", "srv4"}},
        {"con", "%63on", {"con"}},
        {"M\xC3\xBCller/Org", "M\xC3\xBCller%2FOrg", {"M\xC3\xBCller/Org"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        make_stubs(db(std::string("servers/") + c.folder + "/mail.ndb"), 2);
        for (const std::string& decoy : c.decoys) {
            make_stubs(db("servers/" + decoy + "/mail.ndb"), 3);
        }
        ProcessResult r = run({c.server, "mail.ndb"});
        EXPECT_EQ(r.out, "\n" + count_lines(2));
        EXPECT_EQ(r.exit_code, 0);
        fs::remove_all(db("servers"));
    }
}

} // namespace
