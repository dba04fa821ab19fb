#include "securelink/keystore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A key file bigger than this is no key file of ours: it is read no further.
constexpr qint64 kMaxKeyFile = 64 * 1024;

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

KeyStore::KeyStore(QString path)
    : m_path(std::move(path))
{}

QString KeyStore::fileIn(const QString& folder, const QString& title)
{
    return folder + u'/' + title + QStringLiteral("-key.pem");
}

const OwnIdentity& KeyStore::identity()
{
    // A key that could not be kept is tried again: the disk may have room by now.
    if (m_bLoaded && m_identity.isValid())
        return m_identity;
    m_bLoaded = true;
    QFile file(m_path);
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxKeyFile)
            m_identity = parseIdentity(file.read(kMaxKeyFile));
        file.close();
        if (m_identity.isValid())
            return m_identity;
        // Kept, not deleted: the user may want to see what became of it.
        const QString aside =
            m_path + QStringLiteral(".damaged-") +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
        if (std::rename(QFile::encodeName(m_path).constData(),
                        QFile::encodeName(aside).constData()) == 0)
            m_setAside = aside;
    }
    OwnIdentity fresh = makeIdentity();
    if (!fresh.isValid())
        m_writeError = QStringLiteral("no key could be made");
    else if (write(fresh))
        m_identity = std::move(fresh);
    return m_identity;
}

bool KeyStore::write(const OwnIdentity& identity)
{
    // Written to a new file that only the user can read from its first byte, then renamed
    // over the old name: a crash leaves either the old file or the whole new one.
    const auto failed = [this](int error) {
        m_writeError = QString::fromLocal8Bit(std::strerror(error));
        return false;
    };
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray target = QFile::encodeName(m_path);
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(errno);
    bool written = writeAll(fd, identity.keyPem + identity.certPem) && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.constData(), target.constData()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.constData());
        // A short write that the system gave no reason for is a full disk.
        return failed(error != 0 ? error : ENOSPC);
    }
    m_writeError.clear();
    return true;
}
