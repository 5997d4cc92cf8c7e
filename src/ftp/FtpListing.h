#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

namespace relayon {

// One entry of a listing, copied out of it so it stays valid after the
// next listing.
struct TListItem {
    QString serverName; // as listed
    bool isDir = false;
    qint64 size = 0;
    QDateTime modified;    // local time
    QDateTime modifiedGmt; // UTC; invalid when the listing had no time
};

// Files of a listing: display names with their items, in listing order.
class TFileList {
public:
    struct Entry {
        QString name; // display name
        TListItem item;
    };
    void clear() { m_entries.clear(); }
    void add(const QString &name, const TListItem &item) { m_entries.push_back({name, item}); }
    const std::vector<Entry> &entries() const { return m_entries; }
    qsizetype count() const { return qsizetype(m_entries.size()); }
    const TListItem *find(const QString &name) const; // case-sensitive

private:
    std::vector<Entry> m_entries;
};

struct TDirectoryInfo {
    QString FFileName;
    qint64 FSize = 0;
    QDateTime FModifiedDate;
    QDateTime FModifiedDateGMT;
};

class TDirectoryList {
public:
    struct Entry {
        QString name; // display name
        TDirectoryInfo info;
    };
    void clear() { m_entries.clear(); }
    void add(const QString &name, const TDirectoryInfo &info) { m_entries.push_back({name, info}); }
    const std::vector<Entry> &entries() const { return m_entries; }
    bool contains(const QString &name) const;

private:
    std::vector<Entry> m_entries;
};

// The last listing of the client's current folder, and whether it still
// shows that folder: every change of folder or of its contents invalidates
// it, and only a listing read in full makes it valid again.
class TFtpListingCache {
public:
    bool isValid() const { return m_valid; }
    void invalidate() { m_valid = false; }
    void store(std::vector<TListItem> items)
    {
        m_items = std::move(items);
        m_valid = true;
    }
    const std::vector<TListItem> &items() const { return m_items; }

    // The client's own file list, filled from the cache on request.
    const TFileList &files() const { return m_files; }
    TFileList &files() { return m_files; }

private:
    std::vector<TListItem> m_items;
    TFileList m_files;
    bool m_valid = false;
};

} // namespace relayon
