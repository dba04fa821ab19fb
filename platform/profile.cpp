#include "platform/profile.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

bool writeFile(const QString& path, const QByteArray& contents)
{
    const std::optional<QStringList> made = makeFolders(QFileInfo(path).absolutePath());
    if (!made)
        return false;
    // QSaveFile writes a temporary file in the same folder and renames it over the old one,
    // taking over the old file's permissions.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit())
        return true;
    for (auto it = made->crbegin(); it != made->crend(); ++it)
        QDir().rmdir(*it);
    return false;
}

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

IniProfile::IniProfile(QString path)
    : m_path(std::move(path))
{}

int IniProfile::GetProfileInt(const QByteArray& section, const QByteArray& key,
                              int defaultValue) const
{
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
    QByteArray contents;
    // A file that exists but cannot be read is never replaced.
    if (readFile(m_path, &contents) == ReadResult::Failed)
        return false;
    IniDocument document(contents);
    document.setValue(section, key, value);
    return writeFile(m_path, document.toBytes());
}

QByteArray IniProfile::GetProfileString(const QByteArray& section, const QByteArray& key,
                                        const QByteArray& defaultValue) const
{
    const std::optional<QByteArray> raw = readValue(m_path, section, key);
    return raw ? unquoted(*raw) : defaultValue;
}

QString defaultProfilePath()
{
    return configFolder() + u'/' + programTitle() + QStringLiteral(".ini");
}
