/*
 * Looks names up by scanning the entries in listing order with exact comparison, so the first of
 * several equal names is found.
 */
#include "ftp/FtpListing.h"

namespace relayon {

// The pointer refers into the list, so it must not be used after add or clear.
const TListItem *TFileList::find(const QString &name) const
{
    for (const Entry &e : m_entries)
        if (e.name == name)
            return &e.item;
    return nullptr;
}

bool TDirectoryList::contains(const QString &name) const
{
    for (const Entry &e : m_entries)
        if (e.name == name)
            return true;
    return false;
}

} // namespace relayon
