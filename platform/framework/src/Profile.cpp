// The application object and its profile: an INI file read with SimpleIni
// and replaced atomically on every write.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Profile texts are 8-bit and kept as they are: no conversion. Debian's
// header keeps the template bodies behind SI_IMPLEMENTATION; taking them
// here needs no library, which also serves the 32-bit build.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "Internal.h"

struct CWinApp::Profile {
    std::string path;  // empty: in memory
    CSimpleIniA memory{false, false, false};
};

namespace {

enum class ReadResult { Read, Missing, Unreadable };

ReadResult ReadWhole(const std::string& path, std::string& out)
{
    out.clear();
    // Non-blocking, so that a pipe or device at the path is refused below
    // instead of waited on; regular files read as usual.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::Unreadable;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return ReadResult::Unreadable;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadResult::Read;
}

// Parses what was read. SimpleIni takes nearly any text; whatever it cannot
// take (a file that is not INI) leaves the profile empty.
void Parse(const std::string& data, CSimpleIniA& ini)
{
    ini.Reset();
    if (ini.LoadData(data) < 0) ini.Reset();
}

bool WriteAll(int fd, const std::string& data)
{
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The file a path names, through symbolic links, so that a linked profile
// is replaced where it lives and the link stays.
std::string Target(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string r(real);
            std::free(real);
            return r;
        }
    }
    return path;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Holds an exclusive lock on the profile's folder, so that the
// read-modify-write of processes sharing the profile runs one at a time and
// no process's rename drops another's keys. The folder is locked rather than
// the file, because the file is replaced under the lock. Without a folder
// there is nothing to write to, and the write fails later by itself.
class FolderLock {
public:
    explicit FolderLock(const std::string& dir) : m_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock()
    {
        if (m_fd >= 0) ::close(m_fd);  // releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

// Writes `data` to a new file beside `path`, syncs it and renames it over
// `path`: readers see the old file or the new one, never a part.
bool ReplaceAtomically(const std::string& path, const std::string& data)
{
    const size_t slash = path.rfind('/');
    const std::string dir = FolderOf(path);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

    struct stat old;
    const bool hadOld = ::stat(path.c_str(), &old) == 0;

    std::string temp;
    int fd = -1;
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "/." + base + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool ok = WriteAll(fd, data);
    if (ok && hadOld) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) {
        ProfileWriteHook hook = afx::State().profileHook;
        if (hook != nullptr && !hook(temp.c_str(), path.c_str())) ok = false;
    }
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void Apply(CSimpleIniA& ini, const char* section, const char* entry, const char* value, bool& ok)
{
    if (entry == nullptr) {
        ini.Delete(section, nullptr);
    } else if (value == nullptr) {
        ini.Delete(section, entry);
    } else {
        ok = ini.SetValue(section, entry, value) >= 0;
    }
}

}  // namespace

CWinApp::CWinApp(const char* appName) : m_pszAppName(nullptr), m_pMainWnd(nullptr), m_profile(new Profile)
{
    afx::AssertUIThread();
    m_pszAppName = appName;
    if (afx::State().app == nullptr) afx::State().app = this;
}

CWinApp::~CWinApp()
{
    if (afx::State().app == this) afx::State().app = nullptr;
    delete m_profile;
}

CWinApp* AfxGetApp()
{
    afx::AssertUIThread();
    return afx::State().app;
}

void CWinApp::SetProfilePath(const char* path)
{
    afx::AssertUIThread();
    m_profile->path = path != nullptr ? path : "";
    m_profile->memory.Reset();
}

const char* CWinApp::GetProfilePath() const { return m_profile->path.c_str(); }

CString CWinApp::GetProfileString(const char* section, const char* entry, const char* defaultText)
{
    afx::AssertUIThread();
    const char* fallback = defaultText != nullptr ? defaultText : "";
    if (section == nullptr || entry == nullptr) return CString(fallback);
    if (m_profile->path.empty()) return CString(m_profile->memory.GetValue(section, entry, fallback));
    std::string data;
    if (ReadWhole(m_profile->path, data) != ReadResult::Read) return CString(fallback);
    CSimpleIniA ini(false, false, false);
    Parse(data, ini);
    return CString(ini.GetValue(section, entry, fallback));
}

BOOL CWinApp::WriteProfileString(const char* section, const char* entry, const char* value)
{
    afx::AssertUIThread();
    if (section == nullptr) return FALSE;
    bool ok = true;
    if (m_profile->path.empty()) {
        Apply(m_profile->memory, section, entry, value, ok);
        return ok ? TRUE : FALSE;
    }
    const std::string target = Target(m_profile->path);
    const FolderLock lock(FolderOf(target));
    std::string data;
    // A file that exists but cannot be read is not ours to overwrite.
    if (ReadWhole(target, data) == ReadResult::Unreadable) return FALSE;
    CSimpleIniA ini(false, false, false);
    Parse(data, ini);
    Apply(ini, section, entry, value, ok);
    if (!ok) return FALSE;
    std::string out;
    if (ini.Save(out) < 0) return FALSE;
    return ReplaceAtomically(target, out) ? TRUE : FALSE;
}
