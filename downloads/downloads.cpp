// Downloads: saved on the side whose user asked for them, into the user's download folder;
// a download that this side reached only by following its friend is not saved.
#include "mainwnd/maindlg.h"

#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QProgressBar>

#include "browser/webbrowser2.h"
#include "downloads/downloadfolder.h"

namespace {

QByteArray kilobytes(qint64 bytes)
{
    return QByteArray::number((std::max<qint64>(bytes, 0) + 1023) / 1024) + " KB";
}

} // namespace

void CMainDlg::OnDownloadBegin(const BrowserDownload& download)
{
    const QString name = downloadFileName(download.suggestedName);
    const QByteArray shownName = name.toUtf8();
    if (!download.navigationUrl.isEmpty() && download.navigationUrl == m_strFollowedPage) {
        // The friend's download: nothing lands on this disk unasked.
        m_wndBrowser->CancelDownload(download.id);
        m_strStatus = "Your friend is downloading " + shownName;
        UpdateData(false);
        return;
    }
    const QString path = claimDownloadPath(m_services.downloadFolder, name);
    if (path.isEmpty()) {
        m_wndBrowser->CancelDownload(download.id);
        m_strStatus = "Download failed: " + shownName;
        UpdateData(false);
        QueueNotice("The download of " + shownName +
                    " failed: the download folder cannot be written.");
        return;
    }
    m_mapDownloads.insert(download.id, path);
    m_strStatus = "Downloading " + QFileInfo(path).fileName().toUtf8();
    UpdateData(false);
    m_wndBrowser->SaveDownload(download.id, path);
}

void CMainDlg::OnDownloadProgress(int id, qint64 received, qint64 total)
{
    const auto found = m_mapDownloads.constFind(id);
    if (found == m_mapDownloads.constEnd())
        return;
    const QByteArray name = QFileInfo(*found).fileName().toUtf8();
    if (total > 0) {
        if (m_progress) {
            m_progress->setRange(0, 1000);
            m_progress->setValue(int(std::clamp<qint64>(received * 1000 / total, 0, 1000)));
        }
        m_strStatus =
            "Downloading " + name + ": " + kilobytes(received) + " of " + kilobytes(total);
    } else {
        m_strStatus = "Downloading " + name + ": " + kilobytes(received);
    }
    UpdateData(false);
}

void CMainDlg::OnDownloadEnd(int id, bool succeeded)
{
    const QString path = m_mapDownloads.take(id);
    if (path.isEmpty())
        return;
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    if (m_progress) {
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
    }
    if (succeeded) {
        m_strStatus = "Downloaded " + name;
        QueueNotice("The download is done:\n\n" + QFile::encodeName(path));
    } else {
        // The empty file that held the name goes; anything the engine wrote stays.
        if (QFileInfo(path).size() == 0)
            QFile::remove(path);
        m_strStatus = "Download failed: " + name;
        QueueNotice("The download of " + name + " failed.");
    }
    UpdateData(false);
}

void CMainDlg::AbandonDownloads()
{
    // The engine goes with the window and drops what it has not written; the empty file that
    // held each name would otherwise stay behind, looking like a finished download.
    const QHash<int, QString> downloads = std::exchange(m_mapDownloads, {});
    for (auto it = downloads.constBegin(); it != downloads.constEnd(); ++it) {
        m_wndBrowser->CancelDownload(it.key());
        if (QFileInfo(it.value()).size() == 0)
            QFile::remove(it.value());
    }
}
