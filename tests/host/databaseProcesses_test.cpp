// radkym-host on database files: a new file holds what the settings need to
// be saved; processes that share one file keep each request whole or not at
// all, one that cannot begin changes nothing and says that the database is
// busy, and a read sees one state of the database.
#include "host/hostFixture.h"
#include "hostProcess.h"
#include "testSupport/testShell.h"
#include "testSupport/scratchFolder.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

class DatabaseProcessesTest : public HostDatabaseTest {
protected:
    void SetUp() override
    {
        HostDatabaseTest::SetUp();
        // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created folder's
        // name afterwards; &pattern[0] gives it the writable buffer it needs.
        std::string pattern = testSupport::TemporaryFolder() + "/radkym-processes-XXXXXX";
        ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
        folder_ = pattern;
        // The shared database file is only named here; the first process started with it after
        // --db is what creates and fills it.
        database = folder_ + "/kym.sqlite";
    }

    void TearDown() override
    {
        // Base teardown runs first, closing this process's database before the folder that may
        // hold its file is removed.
        HostDatabaseTest::TearDown();
        ASSERT_TRUE(testSupport::Shell("rm -rf '" + folder_ + "'"));
    }

    // A file of the test's folder holding `content`.
    std::string file(const std::string& name, const std::string& content)
    {
        const std::string path = folder_ + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any process started later reads the file.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Starts radkym-host on the database file `on`.
    std::unique_ptr<HostProcess> startOn(const std::string& on, const std::string& name,
                                         std::vector<std::string> arguments)
    {
        // The --db pair goes in front of everything else, so {"get", "/profiles/"} becomes
        // {"--db", on, "get", "/profiles/"}, ahead of any --seed.
        arguments.insert(arguments.begin(), {"--db", on});
        return std::make_unique<HostProcess>(folder_, name, arguments);
    }

    std::unique_ptr<HostProcess> start(const std::string& name, const std::vector<std::string>& arguments)
    {
        return startOn(database, name, arguments);
    }

    // Runs radkym-host to its end and answers what it printed; a failed run
    // fails the test.
    std::string runOn(const std::string& on, const std::string& name, const std::vector<std::string>& arguments)
    {
        std::unique_ptr<HostProcess> host = startOn(on, name, arguments);
        // EXPECT rather than ASSERT lets the caller still get the output after a failed run; the
        // message shows the command line and the error output.
        EXPECT_EQ(host->wait(), 0) << host->command() << "\n" << host->err();
        return host->out();
    }

    std::string run(const std::string& name, const std::vector<std::string>& arguments)
    {
        return runOn(database, name, arguments);
    }

    // The example configuration in the database file.
    void seed()
    {
        // The seed run also asks for /version/, so it has a request to run after seeding the file.
        run("seed", {"--seed", sourcePath("platform/host/data/example-kym.txt"), "get", "/version/"});
    }

    // A profiles body of `count` profiles named PREFIX-1 and on.
    static std::string profiles(const std::string& prefix, int count)
    {
        std::string body = "<profiles>\n";
        // profiles("a", 2) yields <profiles>, then <profile id="a-1" description="a"/> and
        // <profile id="a-2" description="a"/>, each on its own line, then </profiles>.
        for (int i = 1; i <= count; ++i)
            body += "<profile id=\"" + prefix + "-" + std::to_string(i) + "\" description=\"" + prefix + "\"/>\n";
        return body + "</profiles>\n";
    }

    // The file that start, run and seed use when no other file is named.
    std::string database;

private:
    std::string folder_;
};

// Each row puts a body and expects its normalized form back, e.g. daysToKeepLogs " 0" as "0", port
// "+08080" as "8080", webProxy "yes" as "true"; every row runs once on an empty file and once on a
// seeded one.
TEST_F(DatabaseProcessesTest, SettingsAreSavedOnANewDatabaseAsOnTheExampleOne)
{
    const struct {
        const char* url;
        const char* body;
        const char* read;
        const char* answer;
    } rows[] = {
        {"/reports/settings/", "<settings daysToKeepLogs=\"30\"/>", "/reports/settings/",
         "<settings daysToKeepLogs=\"30\"/>"},
        {"/reports/settings/", "<settings daysToKeepLogs=\" 0\"/>", "/reports/settings/",
         "<settings daysToKeepLogs=\"0\"/>"},
        {"/tunnelConfiguration/nameParsing/", "<nameParsing type=\"Prefix\" delimiter=\"%\"/>",
         "/tunnelConfiguration/nameParsing/", "<nameParsing type=\"prefix\" delimiter=\"%\"/>"},
        {"/crlWebProxy/",
         "<crlWebProxy webProxy=\"yes\" port=\"+08080\" httpProxy=\"proxy.example.org\" httpNoProxyFor=\"localhost\"/>",
         "/crlWebProxy/",
         "<crlWebProxy webProxy=\"true\" port=\"8080\" httpProxy=\"proxy.example.org\" httpNoProxyFor=\"localhost\"/>"},
        {"/authRealms/realm[@id='default']/rejectMessages",
         "<authRealm id=\"default\"><rejectMessage name=\"Other\"><line text=\"Go away.\"/></rejectMessage></authRealm>",
         "/authRealms/realm[@id='default']/rejectMessages",
         "<rejectMessage name = 'Other'>\n<line text = 'Go away.'>\n</line>\n</rejectMessage>"},
    };
    // n counts runs over both passes, so the ten runs get distinct files settings-1 to settings-10
    // and none sees another's data.
    int n = 0;
    for (const bool seeded : {false, true}) {
        for (const auto& row : rows) {
            const std::string name = "settings-" + std::to_string(++n);
            // An empty file rather than a missing one, so the run itself must build in it what the
            // settings need.
            const std::string on = file(name + ".sqlite", "");
            std::vector<std::string> arguments{"put", row.url, file(name + ".xml", row.body), "get", row.read};
            if (seeded)
                arguments.insert(arguments.begin(), {"--seed", sourcePath("platform/host/data/example-kym.txt")});
            const std::string out = runOn(on, name, arguments);
            const std::string where = std::string(seeded ? "the example database: " : "a new database: ") + row.url +
                                      " " + row.body + "\n" + out;
            // rfind from position 0 can only match at the very start, so this checks that the
            // output begins with the status line.
            EXPECT_EQ(out.rfind("status 200\n", 0), 0u) << where;
            EXPECT_NE(out.find(row.answer), std::string::npos) << where;
            // Kept in the file, not only for the run.
            EXPECT_NE(runOn(on, name + "-again", {"get", row.read}).find(row.answer), std::string::npos) << where;
        }
    }
}

// The before-listings are read before this process locks the file and compared after it lets go,
// so a partial write by any refused request would show as a difference.
TEST_F(DatabaseProcessesTest, ARequestThatCannotBeginChangesNothingAndSaysTheDatabaseIsBusy)
{
    seed();
    const std::string profilesBefore = run("profiles-before", {"get", "/profiles/"});
    const std::string settingsBefore = run("settings-before", {"get", "/reports/settings/"});
    const struct {
        const char* name;
        std::vector<std::string> request;
    } rows[] = {
        {"add", {"put", "/profiles/?mode=add", file("add.xml", "<profile id=\"staff\" description=\"Staff\"/>")}},
        {"replace-all", {"put", "/profiles/?mode=replace_all", file("replace.xml", profiles("new", 20))}},
        {"import",
         {"put", "/importExport/?import_uri=/profiles/&import_mode=replace_all", file("import.xml", profiles("in", 20))}},
        {"settings", {"put", "/reports/settings/", file("settings.xml", "<settings daysToKeepLogs=\"7\"/>")}},
        {"settings-then-add",
         {"put", "/reports/settings/", file("settings2.xml", "<settings daysToKeepLogs=\"8\"/>"), "put",
          "/profiles/?mode=add", file("add2.xml", "<profile id=\"more\"/>")}},
    };

    // This process holds the write lock of the file while the others run,
    // longer than they wait for it.
    std::string error;
    // Opens the shared file in the test process itself, in place of the database the base fixture
    // opened.
    ASSERT_TRUE(jixhostOpenDatabase(database.c_str(), &error)) << error;
    ASSERT_TRUE(jixhostBeginChanges(&error)) << error;
    std::vector<std::unique_ptr<HostProcess>> hosts;
    // The requests cover a single add, two bulk replacements, a settings write and one run of two
    // writes, of which even the first must be refused.
    for (const auto& row : rows)
        hosts.push_back(start(row.name, row.request));
    // Every process is waited for while the lock is still held; committing first would let a late
    // process take the database and succeed.
    for (size_t i = 0; i < hosts.size(); ++i) {
        HostProcess& host = *hosts[i];
        EXPECT_EQ(host.wait(), 1) << rows[i].name << ": " << host.command();
        // A refused run prints nothing on standard output, so not even a partial answer is given.
        EXPECT_EQ(host.out(), "") << rows[i].name;
        const std::string err = host.err();
        EXPECT_NE(err.find("the request was not run, nothing was changed: the database is busy"), std::string::npos)
            << rows[i].name << ":\n"
            << err;
    }
    // Nothing was changed under the lock, so the commit only lets it go; closing afterwards leaves
    // the file to the later runs alone.
    ASSERT_TRUE(jixhostCommitChanges(&error)) << error;
    jixhostCloseDatabase();

    EXPECT_EQ(run("profiles-after", {"get", "/profiles/"}), profilesBefore);
    EXPECT_EQ(run("settings-after", {"get", "/reports/settings/"}), settingsBefore);
}

// Three writers each replace the whole profile collection with 150 profiles of their own while one
// reader lists it ten times; a mixture of sets or a partial set fails the test.
TEST_F(DatabaseProcessesTest, ConcurrentRequestsAreEachKeptWholeOrNotAtAll)
{
    seed();
    const int kProfiles = 150;
    const struct {
        const char* name;
        std::string body;
    } writers[] = {
        {"writer-a", file("a.xml", profiles("a", kProfiles))},
        {"writer-b", file("b.xml", profiles("b", kProfiles))},
        {"writer-c", file("c.xml", profiles("c", kProfiles))},
    };

    // What the collection lists as before, and with each writer's set
    // whole (learnt on a database of its own).
    std::map<std::string, std::string> listings;
    listings["initial"] = run("initial", {"get", "/profiles/"});
    for (const auto& writer : writers) {
        // Each writer's body is applied alone to its own seeded file, to learn the exact listing
        // the shared file must show if that writer's request is kept whole.
        const std::string alone = file(std::string(writer.name) + ".sqlite", "");
        runOn(alone, std::string(writer.name) + "-alone",
              {"--seed", sourcePath("platform/host/data/example-kym.txt"), "put", "/profiles/?mode=replace_all",
               writer.body});
        listings[writer.name] = runOn(alone, std::string(writer.name) + "-listing", {"get", "/profiles/"});
    }
    // Maps a listing to the key of the identical known listing, "initial" or a writer's name, and
    // anything else to "a mixture"; the whole text must match.
    const auto nameOf = [&](const std::string& listing) {
        for (const auto& known : listings)
            if (known.second == listing)
                return known.first;
        return std::string("a mixture");
    };

    std::string reads;
    // Ten identical get requests, one per line, run by one process so its reads fall among the
    // writes.
    for (int i = 0; i < 10; ++i)
        reads += "get /profiles/\n";
    const std::string requests = file("reads.txt", reads);
    std::vector<std::unique_ptr<HostProcess>> hosts;
    for (const auto& writer : writers)
        hosts.push_back(start(writer.name, {"put", "/profiles/?mode=replace_all", writer.body}));
    std::unique_ptr<HostProcess> reader = start("reader", {"--requests", requests});

    // The states the final listing may show: the initial one, plus each writer that exited 0.
    std::set<std::string> kept{"initial"};
    for (size_t i = 0; i < hosts.size(); ++i) {
        HostProcess& host = *hosts[i];
        const int status = host.wait();
        if (status == 0) {
            kept.insert(writers[i].name);
            continue;
        }
        // A writer that did not get the database in time changed nothing.
        EXPECT_EQ(status, 1) << host.command();
        EXPECT_NE(host.err().find("the database is busy"), std::string::npos) << host.command() << "\n" << host.err();
    }
    const std::string final = nameOf(run("final", {"get", "/profiles/"}));
    EXPECT_TRUE(kept.count(final)) << "the collection holds " << final;
    // Once any writer succeeded, the collection must show some writer's set; the initial listing
    // is then no longer allowed.
    if (kept.size() > 1) {
        EXPECT_NE(final, "initial");
    }

    // Each read answers one whole state: the collection before, or with one
    // writer's set.
    ASSERT_EQ(reader->wait(), 0) << reader->err();
    const std::string out = reader->out();
    // The reader's first output line is taken as the line each answer starts with, and the output
    // is cut into answers at each later copy of it.
    const std::string marker = out.substr(0, out.find('\n') + 1);
    // Without a newline in the output, find gives npos, npos + 1 wraps to 0 and the marker comes
    // out empty, which would stall the loop below.
    ASSERT_FALSE(marker.empty()) << out;
    int answers = 0;
    for (size_t at = 0; at < out.size(); ++answers) {
        // Searching from at + marker.size() skips the marker opening the current answer; the last
        // answer runs to the end of the output.
        size_t next = out.find(marker, at + marker.size());
        if (next == std::string::npos)
            next = out.size();
        const std::string answer = nameOf(out.substr(at, next - at));
        // Each piece must equal one known listing in full, which holds only if an answer in a
        // --requests run prints just as a single get run does.
        EXPECT_NE(answer, "a mixture") << "read " << answers << ":\n" << out.substr(at, next - at);
        at = next;
    }
    // One count per piece, so ten requests must give exactly ten pieces.
    EXPECT_EQ(answers, 10);
}

} // namespace
