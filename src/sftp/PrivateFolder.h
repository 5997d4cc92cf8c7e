#pragma once

#include <QString>

namespace relayon::sftp {

// A folder that only its owner may enter (0700), made fresh under the
// user's runtime folder (else the temporary folder) and removed with all
// it holds when the object goes. Another user can neither list it nor
// reach a socket or file inside.
class TPrivateFolder {
public:
    TPrivateFolder();
    ~TPrivateFolder();
    TPrivateFolder(const TPrivateFolder &) = delete;
    TPrivateFolder &operator=(const TPrivateFolder &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + u'/' + name; }

private:
    QString m_path;
    QString m_error;
};

} // namespace relayon::sftp
