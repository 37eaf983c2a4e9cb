// The application object and its profile: an INI file read with SimpleIni
// and replaced atomically on every write.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>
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

namespace {

enum class ReadResult { Read, Missing, Unreadable };

std::string UnreadableReason(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return "it cannot be read";
}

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

// ---------------------------------------------------------------------------
// Line edits. A write changes only the lines of the entry (or section) it
// names; every other byte of the file (comments, blank lines, lines the
// reader skips, other sections, line endings) stays as it was.

struct Line {
    size_t begin, end;  // the line without its ending
    size_t next;        // start of the following line
};

std::vector<Line> SplitLines(const std::string& text)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t next = nl == std::string::npos ? text.size() : nl + 1;
        size_t end = nl == std::string::npos ? text.size() : nl;
        if (end > pos && text[end - 1] == '\r') --end;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

enum class LineKind { Blank, Comment, Section, Entry, Other };

// What the reader makes of a line; `name` is the section's or the entry's.
LineKind Classify(const std::string& text, const Line& line, std::string& name)
{
    const std::string t = Trim(text.substr(line.begin, line.end - line.begin));
    if (t.empty()) return LineKind::Blank;
    if (t[0] == ';' || t[0] == '#') return LineKind::Comment;
    if (t[0] == '[') {
        const size_t close = t.find(']');
        if (close == std::string::npos) return LineKind::Other;
        name = Trim(t.substr(1, close - 1));
        return LineKind::Section;
    }
    const size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0) return LineKind::Other;
    name = Trim(t.substr(0, eq));
    return LineKind::Entry;
}

// Why the text cannot be read as a profile, or "" when it can. The reader
// stops at a NUL byte and skips lines it cannot take, so a file that is no
// profile (a table, a program, a typo on the command line) would read as
// empty and be replaced by a write. It must open with a section or an entry.
std::string TextProblem(const std::string& text)
{
    size_t skip = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    size_t lineNo = 1;
    for (size_t i = skip; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') ++lineNo;
        if (c == 0) return "it holds a NUL byte on line " + std::to_string(lineNo);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return "it is not text (a control byte on line " + std::to_string(lineNo) + ")";
    }
    const std::vector<Line> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        Line l = lines[i];
        if (i == 0) l.begin = std::min(l.begin + skip, l.end);
        std::string name;
        switch (Classify(text, l, name)) {
        case LineKind::Blank:
        case LineKind::Comment: continue;
        case LineKind::Section:
        case LineKind::Entry: return "";
        case LineKind::Other:
            return "line " + std::to_string(i + 1) + " is neither a [section] nor an entry (name = value)";
        }
    }
    return "";
}

bool GoodName(const char* s, bool section)
{
    if (s == nullptr || *s == '\0') return false;
    for (const char* p = s; *p; ++p) {
        if (*p == '\n' || *p == '\r') return false;
        if (section ? *p == ']' : *p == '=') return false;
    }
    return Trim(s) == s;
}

bool GoodValue(const char* s)
{
    for (const char* p = s; *p; ++p)
        if (*p == '\n' || *p == '\r') return false;
    return true;
}

// Applies one write to the text, as WriteProfileString describes it.
bool EditText(std::string& text, const char* section, const char* entry, const char* value)
{
    if (!GoodName(section, true) || (entry != nullptr && !GoodName(entry, false)) ||
        (entry != nullptr && value != nullptr && !GoodValue(value)))
        return false;
    const std::vector<Line> lines = SplitLines(text);
    const std::string eol =
        !lines.empty() && lines[0].end < text.size() && text[lines[0].end] == '\r' ? std::string("\r\n") : "\n";
    std::string out;
    out.reserve(text.size() + 64);
    bool inSection = false, found = false, lastUnended = false;
    size_t lastInSection = std::string::npos;  // out's offset after the section's last non-blank line
    for (const Line& l : lines) {
        std::string name;
        const LineKind kind = Classify(text, l, name);
        if (kind == LineKind::Section) inSection = SameName(name, section);
        const std::string whole = text.substr(l.begin, l.next - l.begin);
        if (inSection && entry == nullptr) continue;  // the section goes, header and all
        if (inSection && kind == LineKind::Entry && SameName(name, entry)) {
            found = true;
            if (value == nullptr) continue;
            // Keeps the name as spelt and the blanks around '='.
            size_t eq = text.find('=', l.begin);
            size_t v = eq + 1;
            while (v < l.end && (text[v] == ' ' || text[v] == '\t')) ++v;
            out.append(text, l.begin, v - l.begin);
            out += value;
            out.append(text, l.end, l.next - l.end);
            lastInSection = out.size();
            lastUnended = l.next == l.end;
            continue;
        }
        out += whole;
        if (inSection && kind != LineKind::Blank) {
            lastInSection = out.size();
            lastUnended = l.next == l.end;
        }
    }
    if (entry != nullptr && value != nullptr && !found) {
        std::string add = std::string(entry) + " = " + value + eol;
        if (lastInSection != std::string::npos) {
            out.insert(lastInSection, lastUnended ? eol + add : add);
        } else {
            if (!out.empty() && out.back() != '\n') out += eol;
            if (!out.empty()) out += eol;
            out += "[" + std::string(section) + "]" + eol + add;
        }
    }
    text.swap(out);
    return true;
}

}  // namespace

struct CWinApp::Profile {
    std::string path;  // empty: in memory
    CSimpleIniA memory{false, false, false};
    // An update in progress (BeginProfileUpdate): the folder's lock, held
    // throughout, and the text that the writes so far have made.
    int updateDepth = 0;
    std::unique_ptr<FolderLock> lock;
    std::string target;
    std::string pending;
    bool changed = false;
};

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
    // An update in progress ends without being written.
    m_profile->updateDepth = 0;
    m_profile->lock.reset();
    m_profile->pending.clear();
    m_profile->changed = false;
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
    if (m_profile->updateDepth > 0)
        data = m_profile->pending;
    else if (ReadWhole(m_profile->path, data) != ReadResult::Read)
        return CString(fallback);
    CSimpleIniA ini(false, false, false);
    Parse(data, ini);
    return CString(ini.GetValue(section, entry, fallback));
}

BOOL CWinApp::CheckProfileFile(CString* problem) const
{
    afx::AssertUIThread();
    if (m_profile->path.empty()) return TRUE;
    const std::string target = Target(m_profile->path);
    std::string data, why;
    switch (ReadWhole(target, data)) {
    case ReadResult::Missing: return TRUE;
    case ReadResult::Unreadable: why = UnreadableReason(target); break;
    case ReadResult::Read: why = TextProblem(data); break;
    }
    if (why.empty()) return TRUE;
    if (problem != nullptr) *problem = why.c_str();
    return FALSE;
}

BOOL CWinApp::BeginProfileUpdate()
{
    afx::AssertUIThread();
    Profile& p = *m_profile;
    if (p.path.empty() || p.updateDepth > 0) {
        ++p.updateDepth;
        return TRUE;
    }
    const std::string target = Target(p.path);
    auto lock = std::make_unique<FolderLock>(FolderOf(target));
    std::string data;
    if (ReadWhole(target, data) == ReadResult::Unreadable || !TextProblem(data).empty()) return FALSE;
    p.lock = std::move(lock);
    p.target = target;
    p.pending = std::move(data);
    p.changed = false;
    p.updateDepth = 1;
    return TRUE;
}

BOOL CWinApp::EndProfileUpdate()
{
    afx::AssertUIThread();
    Profile& p = *m_profile;
    if (p.updateDepth == 0) return FALSE;
    if (--p.updateDepth > 0 || p.path.empty()) return TRUE;
    const bool ok = !p.changed || ReplaceAtomically(p.target, p.pending);
    p.lock.reset();
    p.pending.clear();
    p.target.clear();
    p.changed = false;
    return ok ? TRUE : FALSE;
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
    if (m_profile->updateDepth > 0) {
        if (!EditText(m_profile->pending, section, entry, value)) return FALSE;
        m_profile->changed = true;
        return TRUE;
    }
    const std::string target = Target(m_profile->path);
    const FolderLock lock(FolderOf(target));
    std::string data;
    // A file that exists but cannot be read, or is no profile, is not ours
    // to overwrite.
    if (ReadWhole(target, data) == ReadResult::Unreadable || !TextProblem(data).empty()) return FALSE;
    if (!EditText(data, section, entry, value)) return FALSE;
    return ReplaceAtomically(target, data) ? TRUE : FALSE;
}
