#pragma once

#include <QByteArray>
#include <QString>

// The program's profile: one INI file read and written the way the Windows profile functions
// do. Section and key names match without regard to (ASCII) case, white space around names
// and values is ignored, and only the first section of a name counts. Lines whose first
// non-blank character is ';' or '#' are comments; a UTF-8 byte-order mark at the start of the
// file is skipped and kept. Every call reads the file anew; every
// write rewrites the whole file through a temporary file beside it, keeping every other
// line byte for byte, so a failed write leaves the old file as it was.
class IniProfile
{
public:
    explicit IniProfile(QString path);

    QString path() const { return m_path; }

    // The key's value as a decimal integer: optional sign, digits up to the first other
    // character, no digits giving 0, wrapping modulo 2^32 like the platform's. A missing
    // file, section or key, or an empty value, gives defaultValue.
    int GetProfileInt(const QByteArray& section, const QByteArray& key, int defaultValue) const;
    // Writes value's decimal text under the key at once, creating the folder, the file, the
    // section and the key where missing. Returns false, leaving the disk unchanged, when the
    // file cannot be read or written.
    bool WriteProfileInt(const QByteArray& section, const QByteArray& key, int value);
    // The same for a text value, written as it stands (one line, no quotes added: callers
    // write only texts of their own, such as hex digits).
    bool WriteProfileString(const QByteArray& section, const QByteArray& key,
                            const QByteArray& value);
    // The key's value with white space and one pair of enclosing quotes removed, or
    // defaultValue when the file, section or key is missing.
    QByteArray GetProfileString(const QByteArray& section, const QByteArray& key,
                                const QByteArray& defaultValue) const;

private:
    QString m_path;
};

// The profile of the running program: <config folder>/<program title>.ini.
QString defaultProfilePath();
