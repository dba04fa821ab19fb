#pragma once

#include <QByteArray>
#include <QList>

// One message record on the peer link. Every record this program sends has an empty
// m_listExtra; items a peer sends are read past and dropped (RecordReader).
class CMsg
{
public:
    CMsg() { Clear(); }

    void Clear();

    // Appends the record's exact bytes to out: the close flag as a 16-bit word (1 or 0),
    // the text in the string form, then the list count and its items.
    void Serialize(QByteArray& out) const;

    QByteArray m_strCommand;
    bool m_bCloseLink = false;
    QList<QByteArray> m_listExtra;
};
