#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <vector>

#include "platform/heldoutput.h"

// The file system steps of a profile write, one call each, so that a test can make any one
// of them fail the way a full or broken disk does. They follow the POSIX calls of the same
// names: -1 and errno on failure.
class ProfileFiles
{
public:
    virtual ~ProfileFiles();
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const char* data, size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
};

// The program's profile: one INI file read and written the way the Windows profile functions
// do. Section and key names match without regard to (ASCII) case, white space around names
// and values is ignored, and only the first section of a name counts. Lines whose first
// non-blank character is ';' or '#' are comments; a UTF-8 byte-order mark at the start of the
// file is skipped and kept. Every call reads the file anew; every
// write rewrites the whole file through a temporary file beside it, keeping every other
// line byte for byte, so a failed write leaves the old file as it was. A write that would
// not change the stored text does not touch the disk.
class IniProfile final : private HeldOutput
{
public:
    // files: the file system steps of a write; null: the real ones.
    explicit IniProfile(QString path, ProfileFiles* files = nullptr);
    // Writes what is still held.
    ~IniProfile();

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
    // The same write, held until the pass of the message loop ends (or the next message loop
    // starts, or the profile ends): a burst of writes costs one rewrite of the file. Reads see
    // the held value at once.
    void HoldProfileInt(const QByteArray& section, const QByteArray& key, int value);
    // Writes what is held now; false when that failed.
    bool FlushHeldWrites();
    // Called with a description for the user whenever a write fails.
    void setWriteFailureHandler(std::function<void(const QString& reason)> handler)
    {
        m_onWriteFailed = std::move(handler);
    }
    // The key's value with white space and one pair of enclosing quotes removed, or
    // defaultValue when the file, section or key is missing.
    QByteArray GetProfileString(const QByteArray& section, const QByteArray& key,
                                const QByteArray& defaultValue) const;

private:
    struct HeldValue
    {
        QByteArray section;
        QByteArray key;
        QByteArray value;
    };
    void FlushHeld() override;
    bool WriteValues(std::vector<HeldValue> values);
    const HeldValue* heldValue(const QByteArray& section, const QByteArray& key) const;

    QString m_path;
    ProfileFiles* m_files;
    std::vector<HeldValue> m_held;
    std::function<void(const QString&)> m_onWriteFailed;
};

// The profile of the running program: <config folder>/<program title>.ini.
QString defaultProfilePath();
