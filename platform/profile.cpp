#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include "platform/apppath.h"
#include "platform/initext.h"
#include "platform/userdirs.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// One line of the file: its text and the line end that followed it ("\n", "\r\n", or
// nothing for a last line without one), so that untouched lines go back out unchanged.
struct IniLine
{
    QByteArray text;
    QByteArray end;
};

// The name of a section header "[name]", or nothing for any other line.
std::optional<QByteArray> sectionName(const QByteArray& text)
{
    const QByteArray line = text.trimmed();
    if (!line.startsWith('['))
        return std::nullopt;
    const qsizetype close = line.lastIndexOf(']');
    if (close < 0)
        return std::nullopt;
    return line.mid(1, close - 1).trimmed();
}

bool isComment(const QByteArray& text)
{
    const QByteArray line = text.trimmed();
    return line.startsWith(';') || line.startsWith('#');
}

// Where the '=' of a key line "key=value" stands, or -1 for a line that holds no key.
qsizetype equalsSign(const QByteArray& text)
{
    if (isComment(text) || sectionName(text))
        return -1;
    return text.indexOf('=');
}

QByteArray keyName(const QByteArray& text, qsizetype equals)
{
    return text.left(equals).trimmed();
}

// The file as a list of lines, with the lookups and the one edit that the profile needs.
class IniDocument
{
public:
    explicit IniDocument(const QByteArray& contents);

    QByteArray toBytes() const;
    // The raw value text of the key (untrimmed), or nothing.
    std::optional<QByteArray> value(const QByteArray& section, const QByteArray& key) const;
    void setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);

private:
    // Index of the first header of this section, or -1.
    qsizetype findSection(const QByteArray& section) const;
    void insertLine(qsizetype at, const QByteArray& text);

    // A UTF-8 byte-order mark in front of the first line: not part of that line's text, so
    // a first section header behind it is found, and written back as it was.
    QByteArray m_byteOrderMark;
    std::vector<IniLine> m_lines;
    // The line end that new lines get: the file's own, "\n" for a new file.
    QByteArray m_lineEnd = "\n";
};

IniDocument::IniDocument(const QByteArray& contents)
{
    static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    qsizetype start = 0;
    if (contents.startsWith(kByteOrderMark)) {
        m_byteOrderMark = kByteOrderMark;
        start = m_byteOrderMark.size();
    }
    while (start < contents.size()) {
        const qsizetype newline = contents.indexOf('\n', start);
        if (newline < 0) {
            m_lines.push_back({contents.mid(start), QByteArray()});
            break;
        }
        qsizetype textEnd = newline;
        if (textEnd > start && contents[textEnd - 1] == '\r')
            --textEnd;
        m_lines.push_back(
            {contents.mid(start, textEnd - start), contents.mid(textEnd, newline + 1 - textEnd)});
        start = newline + 1;
    }
    if (!m_lines.empty() && !m_lines.front().end.isEmpty())
        m_lineEnd = m_lines.front().end;
}

QByteArray IniDocument::toBytes() const
{
    QByteArray out = m_byteOrderMark;
    for (const IniLine& line : m_lines)
        out += line.text + line.end;
    return out;
}

qsizetype IniDocument::findSection(const QByteArray& section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const std::optional<QByteArray> name = sectionName(m_lines[i].text);
        if (name && sameIniName(*name, section))
            return qsizetype(i);
    }
    return -1;
}

std::optional<QByteArray> IniDocument::value(const QByteArray& section, const QByteArray& key) const
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return std::nullopt;
    for (size_t i = size_t(header) + 1; i < m_lines.size(); ++i) {
        const QByteArray& text = m_lines[i].text;
        if (sectionName(text))
            break;
        const qsizetype equals = equalsSign(text);
        if (equals >= 0 && sameIniName(keyName(text, equals), key))
            return text.mid(equals + 1);
    }
    return std::nullopt;
}

void IniDocument::insertLine(qsizetype at, const QByteArray& text)
{
    // The line before the new one may be a last line without a line end.
    if (at > 0 && m_lines[size_t(at - 1)].end.isEmpty())
        m_lines[size_t(at - 1)].end = m_lineEnd;
    m_lines.insert(m_lines.begin() + at, IniLine{text, m_lineEnd});
}

void IniDocument::setValue(const QByteArray& section, const QByteArray& key,
                           const QByteArray& value)
{
    const qsizetype header = findSection(section);
    if (header < 0) {
        insertLine(qsizetype(m_lines.size()), '[' + section + ']');
        insertLine(qsizetype(m_lines.size()), key + '=' + value);
        return;
    }
    // A new key goes after the section's last key, so blank lines and comments that lead
    // into the next section stay in front of it.
    qsizetype lastKey = header;
    for (size_t i = size_t(header) + 1; i < m_lines.size(); ++i) {
        QByteArray& text = m_lines[i].text;
        if (sectionName(text))
            break;
        const qsizetype equals = equalsSign(text);
        if (equals < 0)
            continue;
        if (sameIniName(keyName(text, equals), key)) {
            // Keep the key's spelling and the spacing up to the value.
            qsizetype valueStart = equals + 1;
            while (valueStart < text.size() &&
                   (text[valueStart] == ' ' || text[valueStart] == '\t'))
                ++valueStart;
            text = text.left(valueStart) + value;
            return;
        }
        lastKey = qsizetype(i);
    }
    insertLine(lastKey + 1, key + '=' + value);
}

enum class ReadResult
{
    Read,
    Missing,
    Failed
};

ReadResult readFile(const QString& path, QByteArray* contents)
{
    QFile file(path);
    if (!file.exists())
        return ReadResult::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::Failed;
    *contents = file.readAll();
    return file.error() == QFileDevice::NoError ? ReadResult::Read : ReadResult::Failed;
}

std::optional<QByteArray> readValue(const QString& path, const QByteArray& section,
                                    const QByteArray& key)
{
    QByteArray contents;
    if (readFile(path, &contents) != ReadResult::Read)
        return std::nullopt;
    return IniDocument(contents).value(section, key);
}

// Creates the folder and its missing parents, each private to the user. Returns the folders
// it created, deepest last, or nothing when one could not be created (those made are gone
// again then).
std::optional<QStringList> makeFolders(const QString& folder)
{
    QStringList missing;
    for (QString path = folder; !QFileInfo::exists(path);) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    QStringList made;
    for (const QString& path : std::as_const(missing)) {
        if (!QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            for (auto it = made.crbegin(); it != made.crend(); ++it)
                QDir().rmdir(*it);
            return std::nullopt;
        }
        made.append(path);
    }
    return made;
}

// Replaces the file with contents through a temporary file beside it: written, synced and
// closed before it is renamed over the old one. A failure at any step removes the temporary
// file and leaves the old one exactly as it was; errno then tells why.
bool replaceFile(ProfileFiles& files, const QString& path, const QByteArray& contents)
{
    const QByteArray target = QFile::encodeName(path);
    // The old file's permissions carry over; a new profile is private to the user.
    struct stat old
    {
    };
    const mode_t mode = ::stat(target.constData(), &old) == 0 ? (old.st_mode & 07777) : 0600;
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary =
            target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        fd = files.open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    ::fchmod(fd, mode);
    const auto fail = [&](bool open) {
        const int error = errno;
        if (open)
            files.close(fd);
        files.unlink(temporary.constData());
        errno = error;
        return false;
    };
    for (qsizetype done = 0; done < contents.size();) {
        const ssize_t written =
            files.write(fd, contents.constData() + done, size_t(contents.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return fail(true);
        }
        done += written;
    }
    if (files.fsync(fd) != 0)
        return fail(true);
    if (files.close(fd) != 0)
        return fail(false);
    if (files.rename(temporary.constData(), target.constData()) != 0)
        return fail(false);
    return true;
}

bool writeFile(ProfileFiles& files, const QString& path, const QByteArray& contents)
{
    const std::optional<QStringList> made = makeFolders(QFileInfo(path).absolutePath());
    if (!made)
        return false;
    if (replaceFile(files, path, contents))
        return true;
    const int error = errno;
    for (auto it = made->crbegin(); it != made->crend(); ++it)
        QDir().rmdir(*it);
    errno = error;
    return false;
}

ProfileFiles g_realFiles;

QByteArray unquoted(const QByteArray& raw)
{
    return unquotedIniValue(raw).toByteArray();
}

// Decimal text as the platform reads it: leading blanks, an optional sign, then digits up to
// the first other character, accumulated modulo 2^32.
int decimalValue(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + std::uint32_t(text[i] - '0');
    if (negative)
        value = 0u - value;
    return int(value);
}

} // namespace

ProfileFiles::~ProfileFiles() = default;

int ProfileFiles::open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

ssize_t ProfileFiles::write(int fd, const char* data, size_t size)
{
    return ::write(fd, data, size);
}

int ProfileFiles::fsync(int fd)
{
    return ::fsync(fd);
}

int ProfileFiles::close(int fd)
{
    return ::close(fd);
}

int ProfileFiles::rename(const char* from, const char* to)
{
    return ::rename(from, to);
}

int ProfileFiles::unlink(const char* path)
{
    return ::unlink(path);
}

IniProfile::IniProfile(QString path, ProfileFiles* files)
    : m_path(std::move(path))
    , m_files(files ? files : &g_realFiles)
{}

IniProfile::~IniProfile()
{
    FlushHeldWrites();
}

const IniProfile::HeldValue* IniProfile::heldValue(const QByteArray& section,
                                                   const QByteArray& key) const
{
    for (const HeldValue& held : m_held) {
        if (sameIniName(held.section, section) && sameIniName(held.key, key))
            return &held;
    }
    return nullptr;
}

int IniProfile::GetProfileInt(const QByteArray& section, const QByteArray& key,
                              int defaultValue) const
{
    if (const HeldValue* held = heldValue(section, key))
        return decimalValue(held->value);
    const std::optional<QByteArray> raw = readValue(m_path, section, key);
    if (!raw)
        return defaultValue;
    const QByteArray value = unquoted(*raw);
    // An empty value counts as missing, a value without digits as 0.
    return value.isEmpty() ? defaultValue : decimalValue(value);
}

bool IniProfile::WriteProfileInt(const QByteArray& section, const QByteArray& key, int value)
{
    return WriteProfileString(section, key, QByteArray::number(value));
}

bool IniProfile::WriteProfileString(const QByteArray& section, const QByteArray& key,
                                    const QByteArray& value)
{
    // What is held was written first and goes first, in the same rewrite.
    std::vector<HeldValue> values = std::exchange(m_held, {});
    values.push_back({section, key, value});
    return WriteValues(std::move(values));
}

void IniProfile::HoldProfileInt(const QByteArray& section, const QByteArray& key, int value)
{
    const QByteArray text = QByteArray::number(value);
    auto held = std::find_if(m_held.begin(), m_held.end(), [&](const HeldValue& h) {
        return sameIniName(h.section, section) && sameIniName(h.key, key);
    });
    if (held != m_held.end())
        held->value = text;
    else
        m_held.push_back({section, key, text});
    Hold();
}

bool IniProfile::FlushHeldWrites()
{
    if (m_held.empty())
        return true;
    return WriteValues(std::exchange(m_held, {}));
}

void IniProfile::FlushHeld()
{
    FlushHeldWrites();
}

bool IniProfile::WriteValues(std::vector<HeldValue> values)
{
    QByteArray contents;
    // A file that exists but cannot be read is never replaced.
    bool ok = readFile(m_path, &contents) != ReadResult::Failed;
    if (ok) {
        IniDocument document(contents);
        bool changed = false;
        for (const HeldValue& held : values) {
            // The same text already stored: nothing to write.
            const std::optional<QByteArray> stored = document.value(held.section, held.key);
            if (stored && stored->trimmed() == held.value)
                continue;
            document.setValue(held.section, held.key, held.value);
            changed = true;
        }
        if (!changed)
            return true;
        ok = writeFile(*m_files, m_path, document.toBytes());
    }
    if (!ok && m_onWriteFailed)
        m_onWriteFailed(QString::fromLocal8Bit(std::strerror(errno)));
    return ok;
}

QByteArray IniProfile::GetProfileString(const QByteArray& section, const QByteArray& key,
                                        const QByteArray& defaultValue) const
{
    if (const HeldValue* held = heldValue(section, key))
        return held->value;
    const std::optional<QByteArray> raw = readValue(m_path, section, key);
    return raw ? unquoted(*raw) : defaultValue;
}

QString defaultProfilePath()
{
    return configFolder() + u'/' + programTitle() + QStringLiteral(".ini");
}
