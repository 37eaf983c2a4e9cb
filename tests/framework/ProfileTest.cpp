// The application profile: round trip, atomic replacement, bad files.
#include "TestModule.h"

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Tests the INI-style application profile against real files: what reads return, which bytes a
// write leaves behind, which files are refused and how several processes share one profile. The
// fixture gives each test a fresh folder and points the application at a path inside it. Results
// are checked both through the application's own reads and through the raw bytes, which are read
// in binary so that line endings and NUL bytes compare exactly. The concurrency tests fork real
// processes, which write through their own copy of the application object and report back by exit
// status.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is destroyed at the end of the statement, so the data is flushed and the
// file closed before the caller goes on.
void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// A folder that cannot be opened gives an empty list. The names come in the order readdir returns
// them, so comparing with a list is reliable for at most one entry.
std::vector<std::string> folderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string n = e->d_name; n != "." && n != "..") names.push_back(n);
        closedir(d);
    }
    return names;
}

class ProfileTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        std::string pattern = ::testing::TempDir() + "brisandel-profile-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern
        // holds the real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = dir + "/profile.ini";
        app.SetProfilePath(path.c_str());
    }
    void TearDown() override
    {
        // Removes the hook first, so that one set by a test cannot act on the writes of a later
        // one.
        AfxSetProfileWriteHook(nullptr);
        for (const std::string& n : folderEntries(dir)) {
            std::string p = dir + "/" + n;
            // Some tests put a folder or a pipe where the profile should be. rmdir removes an
            // empty folder and fails on anything else, which unlink then removes.
            if (rmdir(p.c_str()) != 0) unlink(p.c_str());
        }
        rmdir(dir.c_str());
        FrameworkTest::TearDown();
    }

    std::string dir;
    std::string path;
};

TEST_F(ProfileTest, WrittenTextsReadBackAndPersist)
{
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude", "0.0"), "0.0") << "no file yet";
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude"), "");
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Longitude", "151.250000"));
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Latitude", "-33.5"));
    ASSERT_TRUE(app.WriteProfileString("Other", "Key", "a value with spaces"));
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Longitude", "152.000000"));

    // A second object that reads the path for itself shows that the values reached the file and
    // are not just held by app.
    CWinApp second("another process");
    second.SetProfilePath(path.c_str());
    EXPECT_EQ(second.GetProfileString("IGRF", "Longitude", "0.0"), "152.000000");
    EXPECT_EQ(second.GetProfileString("igrf", "LATITUDE", "0.0"), "-33.5") << "names ignore case";
    EXPECT_EQ(second.GetProfileString("Other", "Key"), "a value with spaces");

    // A null value deletes one entry. A null key, as in the call further down, deletes the whole
    // section and leaves the others alone.
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Latitude", nullptr));
    EXPECT_EQ(app.GetProfileString("IGRF", "Latitude", "gone"), "gone");
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude"), "152.000000");
    ASSERT_TRUE(app.WriteProfileString("IGRF", nullptr, nullptr));
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude", "gone"), "gone");
    EXPECT_EQ(app.GetProfileString("Other", "Key"), "a value with spaces");
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"profile.ini"}) << "no temporary file left";
}

TEST_F(ProfileTest, InMemoryWithoutAFile)
{
    // Without a path the entries live in the object alone, and the empty folder below shows that
    // nothing was written.
    app.SetProfilePath(nullptr);
    EXPECT_STREQ(app.GetProfilePath(), "");
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Altitude", "100.000000"));
    EXPECT_EQ(app.GetProfileString("IGRF", "Altitude"), "100.000000");
    EXPECT_TRUE(folderEntries(dir).empty());
}

TEST_F(ProfileTest, AWriteStoppedBeforeTheRenameLeavesTheOldFileWhole)
{
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Longitude", "1.000000"));
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Latitude", "2.000000"));
    const std::string before = readFile(path);

    // Static, so that the lambda can use them without a capture.
    static std::string seenTemp;
    static bool tempComplete;
    // The hook is called when the temporary file is complete and before it replaces the profile.
    // Returning false abandons the write at that point.
    AfxSetProfileWriteHook([](const char* temp, const char*) {
        seenTemp = temp;
        tempComplete = readFile(temp).find("9.000000") != std::string::npos;
        return false;  // the process dies here
    });
    EXPECT_FALSE(app.WriteProfileString("IGRF", "Longitude", "9.000000"));
    EXPECT_TRUE(tempComplete) << "the new text was written and synced before the rename";
    EXPECT_EQ(readFile(path), before);
    // The abandoned value must not survive in memory either: a read still gives what the file
    // holds.
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude"), "1.000000");
    EXPECT_NE(seenTemp.find(dir + "/"), std::string::npos) << "the temporary file is in the same folder";
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"profile.ini"});

    AfxSetProfileWriteHook(nullptr);
    EXPECT_TRUE(app.WriteProfileString("IGRF", "Longitude", "9.000000"));
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude"), "9.000000");
    EXPECT_EQ(app.GetProfileString("IGRF", "Latitude"), "2.000000");
}

TEST_F(ProfileTest, ReplacementKeepsThePermissionsAndComments)
{
    writeFile(path, "; the user's note\n[IGRF]\nLongitude=5\n");
    // Replacing by rename puts a new file at the path, so the old permissions last only if the
    // write carries them over.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Latitude", "6"));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_NE(readFile(path).find("; the user's note"), std::string::npos);
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude"), "5");
}

// Files the reader makes nothing or little of. One that still opens with a
// section or an entry is a profile: a write changes only its own entry.
// One that does not (a table, a program, prose) is no profile and is never
// written over: a typo in --profile must not wipe a file.
struct BadFile {
    const char* name;
    std::string content;
    const char* written;  // the file after writing Longitude, or null: refused
    const char* problem;  // CheckProfileFile's reason when refused
};

class BadProfiles : public ProfileTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadProfiles, ReadAsDefaultsAndAreWrittenOnlyWhenTheyAreProfiles)
{
    const BadFile& f = GetParam();
    writeFile(path, f.content);
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude", "0.0"), "0.0");
    EXPECT_EQ(app.GetProfileString("IGRF", "Altitude", "0.0"), "0.0");
    CString problem;
    if (f.written == nullptr) {
        EXPECT_FALSE(app.CheckProfileFile(&problem));
        EXPECT_EQ(std::string(problem), f.problem);
        EXPECT_FALSE(app.WriteProfileString("IGRF", "Longitude", "3.000000"));
        // Opening an update is refused as well, so a caller learns of the problem before it writes
        // any entry.
        EXPECT_FALSE(app.BeginProfileUpdate());
        EXPECT_EQ(readFile(path), f.content);
        return;
    }
    EXPECT_TRUE(app.CheckProfileFile(&problem));
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Longitude", "3.000000"));
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude", "0.0"), "3.000000");
    EXPECT_EQ(readFile(path), f.written);
}

// A line far longer than a usual buffer, to show that the reader and the writer keep it whole.
const std::string kLong(200000, 'x');
// At namespace scope because the LongLine row keeps just the pointer from c_str(), so the text
// must outlive the row.
const std::string kLongWritten = "[IGRF]\n" + kLong + "\nLongitude = 3.000000\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, BadProfiles,
    ::testing::Values(BadFile{"Empty", "", "[IGRF]\nLongitude = 3.000000\n", ""},
                      BadFile{"NoSection", "Longitude=5\nAltitude=6\n",
                              "Longitude=5\nAltitude=6\n\n[IGRF]\nLongitude = 3.000000\n", ""},
                      BadFile{"KeyWithoutValueSign", "[IGRF]\nLongitude\nAltitude\n",
                              "[IGRF]\nLongitude\nAltitude\nLongitude = 3.000000\n", ""},
                      BadFile{"LongLine", "[IGRF]\n" + kLong + "\n", kLongWritten.c_str(), ""},
                      BadFile{"Binary",
                              std::string("\x7f"
                                          "ELF\x01\x01\x00\x00\xff\xfe\x00[IGRF\x00]\n",
                                          18),
                              nullptr, "it is not text (a control byte on line 1)"},
                      BadFile{"NulAfterEntries", std::string("[IGRF]\nLatitude=5\n\0[Other]\nKey=1\n", 33), nullptr,
                              "it holds a NUL byte on line 3"},
                      BadFile{"ControlBytes", "[IGRF]\x01\x02\n", nullptr, "it is not text (a control byte on line 1)"},
                      BadFile{"UnclosedSection", "[IGRF\nLongitude=5\n", nullptr,
                              "line 1 is neither a [section] nor an entry (name = value)"},
                      BadFile{"Table", "x,y,g\n0,0,1.5\n10,0,1.6\n", nullptr,
                              "line 1 is neither a [section] nor an entry (name = value)"},
                      BadFile{"Prose", "; a comment first\n\nThis is not a profile at all.\nJust words, no keys.\n",
                              nullptr, "line 3 is neither a [section] nor an entry (name = value)"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a write does not own stays byte for byte: comments, other sections,
// lines the reader skips, line endings, a last line without its ending.
// Every spelling of the entry in its section takes the new value, so the
// reader sees it whichever it takes.
TEST_F(ProfileTest, AWriteChangesOnlyItsOwnEntries)
{
    const std::string before = "; note\r\n[Other]\r\nkey=1\r\nstray line\r\n\r\n[igrf]\r\nLongitude = 1\r\n"
                               "  longitude=2\r\nAltitude=5\r\n\r\n[Last]\r\nx =";
    writeFile(path, before);
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Longitude", "9"));
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Latitude", "7"));
    ASSERT_TRUE(app.WriteProfileString("Last", "y", "8"));
    // [igrf] matches IGRF, and both spellings of the key take 9 while keeping their own spacing.
    // Latitude goes after the section's last entry, before the blank line that separates it from
    // [Last]. The unfinished "x =" first gets a line ending, in the file's own CRLF style, so that
    // y starts on a line of its own.
    EXPECT_EQ(readFile(path), "; note\r\n[Other]\r\nkey=1\r\nstray line\r\n\r\n[igrf]\r\nLongitude = 9\r\n"
                              "  longitude=9\r\nAltitude=5\r\nLatitude = 7\r\n\r\n[Last]\r\nx =\r\ny = 8\r\n");
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude"), "9");
    EXPECT_EQ(app.GetProfileString("IGRF", "Latitude"), "7");
    EXPECT_EQ(app.GetProfileString("Other", "key"), "1");
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Longitude", nullptr));
    ASSERT_TRUE(app.WriteProfileString("Other", nullptr, nullptr));
    // Deleting the key removes both of its spellings. Deleting [Other] takes everything up to the
    // next header with it, including the stray line and the blank one.
    EXPECT_EQ(readFile(path), "; note\r\n[igrf]\r\nAltitude=5\r\nLatitude = 7\r\n\r\n[Last]\r\nx =\r\ny = 8\r\n");
    // A line break in a name or value would make entries of its own.
    EXPECT_FALSE(app.WriteProfileString("IGRF", "Latitude", "7\n[Other]"));
    // Written out, "La=titude = 7" would be read back as the key "La", and a bracket in a section
    // name would close its header early.
    EXPECT_FALSE(app.WriteProfileString("IGRF", "La=titude", "7"));
    EXPECT_FALSE(app.WriteProfileString("IG]RF", "Latitude", "7"));
}

// The writes of one update reach the file in one replacement, under one
// lock: another reader sees none of them until the end, and a concurrent
// update's entries never mix with these.
TEST_F(ProfileTest, AnUpdateWritesItsEntriesInOneReplacement)
{
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Longitude", "0"));
    const std::string before = readFile(path);
    ASSERT_TRUE(app.BeginProfileUpdate());
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Longitude", "1"));
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Latitude", "1"));
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude"), "1") << "the update reads its own writes";
    EXPECT_EQ(readFile(path), before) << "nothing reaches the file before the end";
    ASSERT_TRUE(app.WriteProfileString("IGRF", "Altitude", "1"));
    ASSERT_TRUE(app.EndProfileUpdate());
    // The existing entry is changed in place, and the new ones follow it in the order they were
    // written.
    EXPECT_EQ(readFile(path), "[IGRF]\nLongitude = 1\nLatitude = 1\nAltitude = 1\n");
    // The earlier call closed the update, so a second one has nothing to write and reports
    // failure.
    EXPECT_FALSE(app.EndProfileUpdate()) << "no update is open";
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"profile.ini"});
}

TEST_F(ProfileTest, ConcurrentUpdatesNeverMixTheirEntries)
{
    // Six processes of ten rounds make 60 competing updates of the same three keys, each process
    // writing its own number.
    constexpr int kProcesses = 6;
    constexpr int kRounds = 10;
    const char* keys[] = {"Longitude", "Latitude", "Altitude"};
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            const std::string value = std::to_string(p);
            for (int r = 0; r < kRounds && ok; ++r) {
                ok = app.BeginProfileUpdate();
                for (const char* k : keys) ok = ok && app.WriteProfileString("IGRF", k, value.c_str());
                // The call stands to the left of && so that it runs even after a failed write.
                // Skipping it would leave the update open and its lock held while the other
                // processes wait.
                ok = app.EndProfileUpdate() && ok;
                // Every complete update leaves one process's triple; read
                // under the lock, so that all three come from one file.
                ok = app.BeginProfileUpdate() && ok;
                CString first = app.GetProfileString("IGRF", keys[0]);
                for (const char* k : keys) ok = ok && app.GetProfileString("IGRF", k) == first;
                ok = app.EndProfileUpdate() && ok;
            }
            // _exit leaves without running destructors or returning to GoogleTest. A child that
            // returned would run the teardown and delete the folder its siblings are using.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const CString first = app.GetProfileString("IGRF", keys[0]);
    // Three missing entries would also be equal to each other, so this first makes sure that an
    // update arrived.
    EXPECT_FALSE(first.IsEmpty());
    for (const char* k : keys) EXPECT_EQ(app.GetProfileString("IGRF", k), first) << k;
}

TEST_F(ProfileTest, AnUnreadableProfileReadsAsDefaultsAndIsNotOverwritten)
{
    // A folder where the file should be: it cannot be read as a file.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude", "0.0"), "0.0");
    EXPECT_FALSE(app.WriteProfileString("IGRF", "Longitude", "1.0"));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The path must still be a folder: the refused write neither removed nor replaced it.
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(ProfileTest, ANamedPipeIsUnreadableAndNeverWaitedOn)
{
    // Opening a pipe for reading waits for a writer unless told not to; the
    // alarm turns such a wait into a failure instead of a hung run.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    alarm(10);
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude", "0.0"), "0.0");
    EXPECT_FALSE(app.WriteProfileString("IGRF", "Longitude", "1.0"));
    // Cancels the alarm; left pending, its signal would end the process in the middle of a later
    // test.
    alarm(0);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    // The pipe is still in place, so the write did not rename a regular file over it.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Built by appending: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string&&.
std::string raceKey(int process, int key)
{
    // The letters keep the two numbers apart: (1, 12) gives "P1K12" and (11, 2) gives "P11K2", so
    // no two processes share a key.
    std::string s("P");
    s += std::to_string(process);
    s += 'K';
    s += std::to_string(key);
    return s;
}

TEST_F(ProfileTest, WritesOfConcurrentProcessesAreAllKept)
{
    // Each process replaces the whole file; without serialising the
    // read-modify-write, one process's rename drops the other's keys.
    constexpr int kProcesses = 4;
    // Four processes of 25 keys give 100 different entries, each written once, so a lost write
    // cannot be hidden by a later one.
    constexpr int kKeys = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int k = 0; k < kKeys; ++k) {
                // The write comes before && so that the remaining keys are still attempted after a
                // failure, and ok remembers that one occurred.
                ok = app.WriteProfileString("Race", raceKey(p, k).c_str(), "1") && ok;
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Counts the gaps instead of stopping at the first, so a failure shows how many of the 100
    // writes were lost. The children have all ended by now, so the file no longer changes.
    int missing = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kKeys; ++k) {
            if (app.GetProfileString("Race", raceKey(p, k).c_str(), "") != "1") ++missing;
        }
    EXPECT_EQ(missing, 0);
}

TEST_F(ProfileTest, AWriteThatCannotReachTheDiskReportsFailure)
{
    // The parent folder does not exist, so there is no place for a temporary file. The write
    // reports this and does not create the folder.
    const std::string nowhere = dir + "/missing-folder/profile.ini";
    app.SetProfilePath(nowhere.c_str());
    EXPECT_FALSE(app.WriteProfileString("IGRF", "Longitude", "1.0"));
    // The failed value is not kept in memory. Contrast the run without a path, where memory is the
    // intended store.
    EXPECT_EQ(app.GetProfileString("IGRF", "Longitude", "0.0"), "0.0");
}

}  // namespace
